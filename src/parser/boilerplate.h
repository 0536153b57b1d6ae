// Removal of institutional boilerplate, keeping the header apart.
#pragma once
#include <string>
#include <string_view>

namespace breluna::parser {

struct CleanedText {
  std::string text;    // the cleaned text
  std::string header;  // the header cut from the text before cleaning
};

CleanedText PulisciConservandoIntestazione(std::string_view text);

}  // namespace breluna::parser
