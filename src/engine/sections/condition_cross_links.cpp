/*
 * Loads two tables that link a condition to its procedures and its therapy classes, and turns them
 * into Italian phrases for a certificate. Loading fills the tables once; the lookups and the
 * phrase builder then read them without a lock, so loading has to come first. The phrase builder
 * walks the linked names in table order, keeps those present in the caller's sets, and passes
 * therapies through the helpers that make the last word feminine. Separate checks tell whether an
 * operation concerns another organ, whether it has its own line, and which therapies began after a
 * given year.
 */
#include "engine/sections/condition_cross_links.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/tumour_organs.h"

namespace breluna::engine {
namespace {

// Both are empty until loadConditionCrossLinks succeeds. The accessors hand out references into
// them, so a second load would invalidate what callers hold.
CrossLinkTable procedureTable, therapyTable;

// A member that must be an object from condition names to lists of texts.
Result<CrossLinkTable> readLinks(const Json& doc, const char* key) {
  CrossLinkTable out;
  auto it = doc.find(key);
  // A missing or null member is an empty table, not a failure; a member of any other wrong type
  // stops the load.
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  for (const auto& [cond, list] : it->items()) {
    // Skipped before the list check, so a comment key may hold plain text.
    if (jsondoc::IsCommentKey(cond)) continue;
    if (!list.is_array()) return Fail(Sprintf("%s.%s: attesa una lista", key, cond));
    std::vector<std::string> names;
    for (const auto& n : list) {
      if (!n.is_string()) return Fail(Sprintf("%s.%s: attesa una lista di testi", key, cond));
      names.push_back(n.get<std::string>());
    }
    out[cond] = std::move(names);
  }
  return out;
}

const std::vector<std::string>& linksOf(const CrossLinkTable& t, std::string_view condition) {
  // Static because the function returns a reference: the empty list must outlive the call.
  static const std::vector<std::string> kNone;
  auto it = t.find(condition);
  return it == t.end() ? kNone : it->second;
}

std::string blanks(std::string_view name) { return text::ReplaceAll(name, "_", " "); }

}  // namespace

// The organ an operation removes (knowledge/tumour_organs.h): a tumour whose label names another
// organ was not treated by it (a thyroidectomy is no operation of a kidney cancer). A label naming
// no organ takes any.
bool OperationOfAnotherOrgan(std::string_view procedure, std::string_view label) {
  const std::string proc = text::ToLower(procedure), lower = " " + text::ToLower(label);
  // The three flags gather over the whole organ table, since label and procedure may match
  // different rows. For «tiroidectomia» on a kidney label, the thyroid row sets the first and the
  // kidney row the second; no row sets the third, so the result is true.
  bool removesAnOrgan = false, namesAnOrgan = false, namesARemovedOrgan = false;
  for (const TumourOrgan& o : tumourOrgans()) {
    const bool named = namesOrgan(lower, o, OrganReading::OperatedLabel);
    const bool removed = !o.operation.empty() && text::Contains(proc, o.operation);
    namesAnOrgan = namesAnOrgan || named;
    removesAnOrgan = removesAnOrgan || removed;
    // Both must hold on the same row. A label naming two organs therefore still accepts an
    // operation that removes one of them.
    namesARemovedOrgan = namesARemovedOrgan || (named && removed);
  }
  return removesAnOrgan && namesAnOrgan && !namesARemovedOrgan;
}


startup::LoadResult loadConditionCrossLinks(const jsondoc::Source& docs) {
  // Cleared before parsing, and filled below only after both members have been read: a failure in
  // the second never leaves the first table loaded alone.
  procedureTable.clear();
  therapyTable.clear();
  auto doc = jsondoc::LoadObject(docs, "condition_cross_links.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto procedures = readLinks(*doc, "procedure_links");
  if (!procedures) return startup::DocumentFailed(procedures.error());
  auto therapies = readLinks(*doc, "therapy_links");
  if (!therapies) return startup::DocumentFailed(therapies.error());
  procedureTable = std::move(*procedures);
  therapyTable = std::move(*therapies);
  return startup::TableSizes{{"procedureLinks", procedureTable.size()}, {"therapyLinks", therapyTable.size()}};
}

const CrossLinkTable& procedureLinks() { return procedureTable; }
const CrossLinkTable& therapyLinks() { return therapyTable; }
const std::vector<std::string>& linkedProcedures(std::string_view c) { return linksOf(procedureTable, c); }
const std::vector<std::string>& linkedTherapies(std::string_view c) { return linksOf(therapyTable, c); }

// BuildCondInlineCorrelation does not consult this check, so a caller that wants the operation
// kept off the arthrosis line has to ask here itself.
bool OperationWrittenApart(std::string_view condition, const std::vector<std::string>& profileConditions) {
  static constexpr std::string_view kProsthesisLines[] = {"protesi_articolare", "protesi_anca", "protesi_ginocchio"};
  return condition == "gonartrosi_coxartrosi" && std::ranges::any_of(profileConditions, [](const std::string& n) {
           return std::ranges::find(kProsthesisLines, n) != std::end(kProsthesisLines);
         });
}

std::set<std::string, std::less<>> TherapiesBegunAfter(const ClinicalProfile& p, Time since) {
  std::set<std::string, std::less<>> out;
  if (IsZero(since)) return out;
  const int year = ToLocal(since).year;
  std::map<std::string, Time, std::less<>> reportDay;
  // Reports are keyed by file name, which a drug's Sorgente is looked up by below; if two share a
  // name, the later one's date stands.
  for (const auto& r : p.Referti) reportDay[r.NomeFile] = r.Data;
  auto sameDay = [](Time a, Time b) {
    const CivilDate x = ToLocal(a), y = ToLocal(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
  };
  for (const auto& t : p.Terapie) {
    if (t.Farmaci.empty()) continue;
    // Each drug's earliest mention, and whether its sentence wrote that date.
    std::map<std::string, std::pair<Time, bool>, std::less<>> first;
    // One drug without a date rules out the whole therapy, because its start could lie before the
    // year asked about.
    bool undated = false;
    for (const auto& f : t.Farmaci) {
      if (!f.DataPrimaMenzione || IsZero(*f.DataPrimaMenzione)) {
        undated = true;
        break;
      }
      const auto day = reportDay.find(f.Sorgente);
      // A date counts as written by the sentence only when it differs from its report's day. A
      // drug whose report is unknown or undated has nothing to compare with and counts as not
      // written.
      const bool written = day != reportDay.end() && !IsZero(day->second) && !sameDay(*f.DataPrimaMenzione, day->second);
      auto [it, fresh] = first.try_emplace(text::ToLower(f.PrincipioAttivo), *f.DataPrimaMenzione, written);
      // The flag travels with the date: if the earliest mention is dated only by its report, a
      // later mention with a written date does not rescue the therapy. On equal dates the first
      // one met stays.
      if (!fresh && *f.DataPrimaMenzione < it->second.first) it->second = {*f.DataPrimaMenzione, written};
    }
    if (undated || first.empty()) continue;
    // Years are compared, not days. With `since` in March 2017, a drug begun in November 2017
    // keeps the therapy out, while one begun in January 2018 lets it in.
    if (std::ranges::all_of(first, [&](const auto& d) { return d.second.second && ToLocal(d.second.first).year > year; }))
      out.insert(text::ToLower(t.Nome));
  }
  return out;
}

std::string BuildCondInlineCorrelation(std::string_view condition, const std::set<std::string, std::less<>>& procedures,
                                       const std::set<std::string, std::less<>>& therapies, std::string_view label,
                                       const std::map<std::string, std::string, std::less<>>* molecules) {
  std::vector<std::string> items;
  for (const auto& p : linkedProcedures(condition))
    if (procedures.contains(text::ToLower(p)) && !OperationOfAnotherOrgan(p, label)) items.push_back(blanks(p));
  for (const auto& t : linkedTherapies(condition)) {
    // The sets and the molecule map are searched with the lower-cased name, so upper-case keys
    // from a caller would not match.
    const std::string key = text::ToLower(t);
    if (!therapies.contains(key)) continue;
    if (molecules)
      if (auto m = molecules->find(key); m != molecules->end() && !m->second.empty()) {
        // The molecules are inserted as given, without the feminine ending, which suits only a
        // class name. An absent or empty entry falls through to the class phrase.
        items.push_back("in terapia con " + m->second);
        continue;
      }
    items.push_back(inTherapyPhrase(blanks(t)));
  }
  return text::Join(items, ", ");
}

std::string inTherapyPhrase(std::string_view therapy) {
  const std::string t(text::TrimSpace(therapy));
  // A therapy named by its own «-terapia» word is not «in terapia» again: «in ossigenoterapia».
  const std::string lower = text::ToLower(t);
  // «dialisi» and «emodialisi» must be the whole text, while the other two match as endings:
  // «dialisi peritoneale» gives «in terapia dialisi peritoneale».
  if (lower.ends_with("terapia") || lower.ends_with("terapie") || lower == "dialisi" || lower == "emodialisi")
    return "in " + t;
  return "in terapia " + concordWithFeminine(t);
}

std::string concordWithFeminine(std::string_view in) {
  std::string_view trimmed = text::TrimSpace(in);
  if (trimmed.empty()) return "";
  auto words = text::Fields(trimmed);
  std::string last = lastVowelToFeminine(words.back());
  // An unchanged last word returns the trimmed text with its inner spacing intact; otherwise the
  // words are joined again with single blanks.
  if (last == words.back()) return std::string(trimmed);
  std::vector<std::string> out(words.begin(), words.end() - 1);
  out.push_back(std::move(last));
  return text::Join(out, " ");
}

std::string lastVowelToFeminine(std::string_view word) {
  std::string w(word);
  // The length is in bytes and the new ending is a lower-case «a» even after «O». An accented «ò»
  // in UTF-8 does not end in the byte «o», so such a word stays as it is.
  if (w.size() > 2 && (w.back() == 'o' || w.back() == 'O')) w.back() = 'a';
  return w;
}

}  // namespace breluna::engine
