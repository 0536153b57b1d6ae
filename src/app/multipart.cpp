#include "app/multipart.h"

#include <algorithm>
#include <cctype>

namespace breluna::app {
namespace {

constexpr size_t kMaxHeaderBytes = 16 * 1024;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of a parameter: a quoted string (backslash escapes one character) or a token.
std::string Unquote(std::string_view v) {
  v = Trim(v);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  std::string out;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

// Splits a header value at ";" outside quotes.
std::vector<std::string_view> Params(std::string_view v) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '"' && (i == 0 || v[i - 1] != '\\')) quoted = !quoted;
    if (v[i] == ';' && !quoted) {
      out.push_back(Trim(v.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(Trim(v.substr(start)));
  return out;
}

}  // namespace

std::optional<std::string> MultipartReader::BoundaryOf(std::string_view contentType) {
  auto params = Params(contentType);
  if (params.empty() || !IEquals(params[0], "multipart/form-data")) return std::nullopt;
  for (size_t i = 1; i < params.size(); ++i) {
    auto eq = params[i].find('=');
    if (eq == std::string_view::npos || !IEquals(Trim(params[i].substr(0, eq)), "boundary")) continue;
    std::string b = Unquote(params[i].substr(eq + 1));
    if (b.empty() || b.size() > 70) return std::nullopt;
    return b;
  }
  return std::nullopt;
}

MultipartReader::MultipartReader(std::string boundary, Handler handler)
    : delimiter_("\r\n--" + boundary), h_(std::move(handler)), buf_("\r\n") {}

bool MultipartReader::fail(std::string msg) {
  state_ = State::Failed;
  error_ = std::move(msg);
  return false;
}

bool MultipartReader::Feed(const char* data, size_t len) {
  if (state_ == State::Failed) return false;
  if (state_ == State::Done) return true;  // the epilogue is ignored
  buf_.append(data, len);
  while (step()) {
  }
  return state_ != State::Failed;
}

// Advances one state when the buffer allows; false when it needs more bytes (or is finished).
bool MultipartReader::step() {
  switch (state_) {
    case State::Preamble: {
      size_t at = buf_.find(delimiter_);
      if (at == std::string::npos) {
        if (buf_.size() > delimiter_.size()) buf_.erase(0, buf_.size() - delimiter_.size());
        return false;
      }
      buf_.erase(0, at + delimiter_.size());
      state_ = State::AfterDelimiter;
      return true;
    }
    case State::AfterDelimiter: {
      if (buf_.size() < 2) return false;
      if (buf_.compare(0, 2, "--") == 0) {
        state_ = State::Done;
        buf_.clear();
        return false;
      }
      size_t crlf = buf_.find("\r\n");
      if (crlf == std::string::npos) {
        if (buf_.size() > 256) return fail("delimitatore non valido");
        return false;
      }
      if (!Trim(std::string_view(buf_).substr(0, crlf)).empty()) return fail("delimitatore non valido");
      buf_.erase(0, crlf + 2);
      state_ = State::Headers;
      return true;
    }
    case State::Headers: {
      size_t end = buf_.find("\r\n\r\n");
      size_t headersLen;
      if (buf_.starts_with("\r\n")) {
        end = 0;
        headersLen = 0;
      } else if (end == std::string::npos) {
        if (buf_.size() > kMaxHeaderBytes) return fail("intestazioni della parte troppo lunghe");
        return false;
      } else {
        headersLen = end;
      }
      std::string_view headers(buf_.data(), headersLen);
      std::string name, filename;
      bool disposition = false;
      while (!headers.empty()) {
        size_t nl = headers.find("\r\n");
        std::string_view line = headers.substr(0, nl);
        headers = nl == std::string_view::npos ? std::string_view() : headers.substr(nl + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IEquals(Trim(line.substr(0, colon)), "content-disposition")) continue;
        auto params = Params(line.substr(colon + 1));
        if (params.empty() || !IEquals(params[0], "form-data")) return fail("parte senza form-data");
        disposition = true;
        for (size_t i = 1; i < params.size(); ++i) {
          auto eq = params[i].find('=');
          if (eq == std::string_view::npos) continue;
          std::string_view key = Trim(params[i].substr(0, eq));
          if (IEquals(key, "name")) name = Unquote(params[i].substr(eq + 1));
          if (IEquals(key, "filename")) filename = Unquote(params[i].substr(eq + 1));
        }
      }
      if (!disposition) return fail("parte senza Content-Disposition");
      buf_.erase(0, headersLen + (headersLen == 0 ? 2 : 4));
      state_ = State::Body;
      if (!h_.onPart(name, filename)) {
        stopped_ = true;
        return fail("lettura interrotta");
      }
      return true;
    }
    case State::Body: {
      size_t at = buf_.find(delimiter_);
      size_t emit = at != std::string::npos ? at
                    : buf_.size() >= delimiter_.size() ? buf_.size() - (delimiter_.size() - 1)
                                                       : 0;
      if (emit > 0 && !h_.onData(buf_.data(), emit)) {
        stopped_ = true;
        return fail("lettura interrotta");
      }
      if (at == std::string::npos) {
        buf_.erase(0, emit);
        return false;
      }
      buf_.erase(0, at + delimiter_.size());
      state_ = State::AfterDelimiter;
      if (!h_.onPartEnd()) {
        stopped_ = true;
        return fail("lettura interrotta");
      }
      return true;
    }
    case State::Done:
    case State::Failed:
      return false;
  }
  return false;
}

bool MultipartReader::Finish() {
  if (state_ == State::Failed) return false;
  if (state_ != State::Done) return fail("modulo troncato: manca il delimitatore finale");
  return true;
}

}  // namespace breluna::app
