#include "engine/profile/modifiers.h"

#include <iterator>
#include <string_view>

namespace breluna::engine {

std::vector<std::string> bodySites;

namespace {

// In the order they are written; the sort below keeps this order among equal lengths.
constexpr std::string_view kBodySites[] = {
    "arto inferiore sinistro", "arto inferiore destro", "arto superiore destro", "arto superiore sinistro",
    "arto inferiore", "arto superiore", "aaii", "aass", "femore", "tibia", "perone", "rotula", "ginocchio",
    "caviglia", "piede", "alluce", "spalla", "omero", "gomito", "polso", "mano", "anca", "trocantere",
    "collo del femore", "collo femore", "cervicale", "dorsale", "lombare", "sacrale", "rachide",
    "c1", "c2", "c3", "c4", "c5", "c6", "c7",
    "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
    "l1", "l2", "l3", "l4", "l5", "s1", "s2",
    "ampolla di vater", "ampolla vater", "linfonodo", "linfonodi", "linfonodale", "linfonodali", "mediastinico",
    "mediastiniche", "mediastino", "retroperitoneo", "retroperitoneale", "esofago", "cardias", "stomaco",
    "duodeno", "digiuno", "ileo", "colon", "retto", "fegato", "pancreas", "tiroide", "polmone", "polmonare",
    "vescica", "prostata", "rene", "vulva", "utero", "ovaio", "mammella", "cervice", "encefalo", "cervello",
    "meningi", "addominale", "addominali", "peritoneo", "peritoneale", "peritoneali", "carotide", "carotidea",
    "aorta", "iliaca", "femorale", "poplitea", "coronaria", "cerebrale", "anterolaterale", "anteriore",
    "posteriore", "settale", "apicale", "laterale",
};
static_assert(std::size(kBodySites) == 110);

}  // namespace

startup::LoadResult initModifiers() {
  bodySites.assign(std::begin(kBodySites), std::end(kBodySites));
  // Insertion sort: an entry moves before its neighbour only when strictly longer, so equal
  // lengths keep their written order.
  for (size_t i = 1; i < bodySites.size(); ++i)
    for (size_t j = i; j > 0 && bodySites[j].size() > bodySites[j - 1].size(); --j)
      std::swap(bodySites[j], bodySites[j - 1]);
  return startup::TableSizes{{"bodySites", bodySites.size()}};
}

}  // namespace breluna::engine
