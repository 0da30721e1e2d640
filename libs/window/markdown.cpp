#include "window/markdown.hpp"

#include "base/utf8.hpp"

namespace tovik_window::ui {

namespace {

// The longest UTF-8 sequence, and the longest ill-formed run that becomes
// one U+FFFD.
constexpr std::size_t max_sequence_bytes = 4;

void erase_all(std::string& text, std::string_view mark) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, from)) {
    out.append(text, from, at - from);
    from = at + mark.size();
  }
  out.append(text, from);
  text = std::move(out);
}

DisplayLine display_line(std::string_view line) {
  DisplayLine shown;
  if (line.front() == '#') {
    const std::size_t after = line.find_first_not_of('#');
    shown.text = std::string(tovik::utf8::trim(after == std::string_view::npos ? "" : line.substr(after)));
    shown.heading = true;
  } else if (line.size() >= 2 && (line[0] == '-' || line[0] == '*') && line[1] == ' ') {
    shown.text = std::string(bullet_prefix);
    shown.text.append(line.substr(2));
  } else {
    shown.text = std::string(line);
  }
  erase_all(shown.text, "**");
  erase_all(shown.text, "`");
  return shown;
}

}  // namespace

std::vector<DisplayLine> plain_markdown(std::string_view text) {
  // Trimming by the Unicode property needs well-formed text.
  const std::string whole = tovik::utf8::lossy(text);
  std::vector<DisplayLine> lines;
  std::string_view rest = whole;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = tovik::utf8::trim(line);
    if (line.empty()) continue;
    lines.push_back(display_line(line));
  }
  return lines;
}

std::string first_characters(std::string_view text, std::size_t count) {
  // Every character of the result, well-formed or replaced, stands for at
  // most max_sequence_bytes of the input, so that much is all that is read.
  const std::string clean = tovik::utf8::lossy(text.substr(0, count * max_sequence_bytes));
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < clean.size(); ++taken) {
    std::size_t length = 1;
    tovik::utf8::decode(std::string_view(clean).substr(at), length);
    at += length;
  }
  return clean.substr(0, at);
}

}  // namespace tovik_window::ui
