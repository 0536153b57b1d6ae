#include "common/msgfmt.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace breluna {

std::string FormatFloatShortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // fmt's default is the shortest representation that reads back exactly.
  std::string s = fmt::format("{}", v);
  // "1e+21" style is fine; drop a trailing ".0" so 100.0 prints "100".
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

std::string QuoteGo(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Multi-byte: copy a valid sequence as is, escape a stray byte.
    int len = (c >= 0xF0 && c < 0xF8) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC2 && c < 0xE0) ? 2 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += fmt::format("\\x{:02x}", c);
      ++i;
    }
  }
  out += '"';
  return out;
}

namespace fmtdetail {

FmtArg Make(std::string_view s) {
  FmtArg a;
  a.kind = FmtArg::Kind::Text;
  a.text = std::string(s);
  return a;
}
FmtArg Make(bool b) {
  FmtArg a;
  a.kind = FmtArg::Kind::Bool;
  a.b = b;
  return a;
}
FmtArg Make(double f) {
  FmtArg a;
  a.kind = FmtArg::Kind::Float;
  a.f = f;
  return a;
}
FmtArg Make(const Error& e) {
  FmtArg a;
  a.kind = FmtArg::Kind::Err;
  a.text = e.message;
  a.err = &e;
  return a;
}

std::string Natural(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::Text:
    case FmtArg::Kind::List:
    case FmtArg::Kind::Err:
      return a.text;
    case FmtArg::Kind::Int:
      return std::to_string(a.i);
    case FmtArg::Kind::Uint:
      return std::to_string(a.u);
    case FmtArg::Kind::Float:
      return FormatFloatShortest(a.f);
    case FmtArg::Kind::Bool:
      return a.b ? "true" : "false";
    case FmtArg::Kind::Null:
      return "<nil>";
  }
  return "";
}

static std::string Pad(std::string s, bool left, int width, char fill) {
  // Width counts characters (runes), as printf-style padding of texts is read by people.
  int runes = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++runes;
  if (width <= runes) return s;
  std::string pad(width - runes, fill);
  return left ? s + pad : pad + s;
}

std::string Format(std::string_view fmt, const FmtArg* args, size_t n, const Error** wrapped) {
  std::string out;
  out.reserve(fmt.size() + 16 * n);
  size_t argi = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    size_t start = i++;
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false, zero = false, plus = false, space = false;
    for (; i < fmt.size(); ++i) {
      if (fmt[i] == '-') left = true;
      else if (fmt[i] == '0') zero = true;
      else if (fmt[i] == '+') plus = true;
      else if (fmt[i] == ' ') space = true;
      else if (fmt[i] == '#') {}
      else break;
    }
    int width = -1, prec = -1;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = (width < 0 ? 0 : width * 10) + (fmt[i++] - '0');
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = fmt[i];
    if (argi >= n) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FmtArg& a = args[argi++];
    std::string piece;
    switch (verb) {
      case 'd': {
        std::string spec = std::string(fmt.substr(start, i - start)) + (a.kind == FmtArg::Kind::Uint ? "llu" : "lld");
        char buf[64];
        if (a.kind == FmtArg::Kind::Int) std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(a.i));
        else if (a.kind == FmtArg::Kind::Uint) std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(a.u));
        else if (a.kind == FmtArg::Kind::Float) std::snprintf(buf, sizeof buf, (std::string(fmt.substr(start, i - start)) + "lld").c_str(), static_cast<long long>(a.f));
        else if (a.kind == FmtArg::Kind::List) { out += a.text; continue; }
        else { out += "%!d(" + Natural(a) + ")"; continue; }
        piece = buf;
        out += piece;
        continue;
      }
      case 'f': case 'e': case 'g': case 'x': case 'X': {
        std::string spec(fmt.substr(start, i - start));
        char buf[128];
        if (verb == 'x' || verb == 'X') {
          if (a.kind == FmtArg::Kind::Text) {
            for (unsigned char ch : a.text) piece += verb == 'x' ? fmt::format("{:02x}", ch) : fmt::format("{:02X}", ch);
            out += Pad(piece, left, width, ' ');
            continue;
          }
          spec += "ll";
          spec += verb;
          long long v = a.kind == FmtArg::Kind::Uint ? static_cast<long long>(a.u) : a.i;
          std::snprintf(buf, sizeof buf, spec.c_str(), v);
        } else {
          spec += verb;
          double v = a.kind == FmtArg::Kind::Float ? a.f : a.kind == FmtArg::Kind::Uint ? double(a.u) : double(a.i);
          std::snprintf(buf, sizeof buf, spec.c_str(), v);
        }
        out += buf;
        continue;
      }
      case 's':
      case 'v':
        if (a.kind == FmtArg::Kind::Float && verb == 'v' && prec < 0 && width < 0) {
          piece = FormatFloatShortest(a.f);
          if (plus && a.f >= 0) piece = "+" + piece;
        } else {
          piece = Natural(a);
        }
        if (prec >= 0 && a.kind == FmtArg::Kind::Text) {
          // precision on a text cuts it to that many characters
          size_t k = 0;
          int runes = 0;
          while (k < piece.size() && runes < prec) {
            ++k;
            while (k < piece.size() && (static_cast<unsigned char>(piece[k]) & 0xC0) == 0x80) ++k;
            ++runes;
          }
          piece.resize(k);
        }
        out += Pad(piece, left, width, (zero && !left) ? '0' : ' ');
        (void)space;
        continue;
      case 'q':
        out += Pad(a.kind == FmtArg::Kind::Text || a.kind == FmtArg::Kind::Err ? QuoteGo(a.text) : Natural(a), left, width, ' ');
        continue;
      case 't':
        out += Natural(a);
        continue;
      case 'w':
        out += Natural(a);
        if (wrapped && a.kind == FmtArg::Kind::Err && !*wrapped) *wrapped = a.err;
        continue;
      default:
        out += "%!";
        out += verb;
        out += "(" + Natural(a) + ")";
    }
  }
  return out;
}

}  // namespace fmtdetail
}  // namespace breluna
