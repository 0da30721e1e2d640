/*
 * Answers account requests with JSON text built from constants and keeps nothing between them, so
 * each answer depends on its frame alone. account_answer parses the frame and chooses by its
 * "type" string; a frame that does not parse or has no such string gets a Rejected answer, not an
 * error. account_script makes that function the closing Reply, after any prepared answers.
 */
#include "testbed/realm/accounts.hpp"

#include <fmt/format.h>

#include "json/parse.hpp"

namespace tovik::testbed::realm {
namespace {

constexpr std::size_t min_name_letters = 2;
constexpr std::size_t max_name_letters = 12;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The size test comes first, so front() never meets an empty string. "Ann" passes; "ann", "A" and
// "Ann1" do not.
bool name_allowed(const std::string& name) {
  if (name.size() < min_name_letters || name.size() > max_name_letters) return false;
  if (!(name.front() >= 'A' && name.front() <= 'Z')) return false;
  for (const char c : name) {
    if (!is_letter(c)) return false;
  }
  return true;
}

// `reason` goes into the JSON unescaped, so it must hold no quotes or backslashes.
std::string rejected(std::string_view reason) {
  return fmt::format(R"({{"type":"Rejected","reason":"{}"}})", reason);
}

const std::string* member_text(const tovik_json::Value& request, std::string_view name) {
  const tovik_json::Value* member = request.find(name);
  return member != nullptr ? member->string() : nullptr;
}

}  // namespace

std::string account_answer(const std::string& frame) {
  auto request = tovik_json::parse(frame);
  if (!request) return rejected("bad_request");
  const std::string* type = member_text(*request, "type");
  if (type == nullptr) return rejected("bad_request");
  if (*type == "Login" || *type == "Remembered" || *type == "Resume") {
    const std::string session(64, 'd');
    const tovik_json::Value* remember = request->find("remember");
    // Only a boolean true counts: with "remember":"yes" the Login gets the plain answer below.
    if (*type == "Login" && remember != nullptr && remember->boolean() != nullptr && *remember->boolean()) {
      return fmt::format(R"({{"type":"Authenticated","token":"{}","remember":"{}"}})", session,
                         std::string(64, 'e'));
    }
    return fmt::format(R"({{"type":"Authenticated","token":"{}"}})", session);
  }
  if (*type == "Logout") return R"({"type":"Ok"})";
  if (*type == "Renames") {
    return fmt::format(R"({{"type":"Renames","characters":[["{}","{}"]]}})", rename_character_id,
                       rename_placeholder);
  }
  if (*type == "ChooseName") {
    const std::string* name = member_text(*request, "name");
    if (name != nullptr && name_allowed(*name)) return R"({"type":"Ok"})";
    return rejected("name_not_allowed");
  }
  return rejected("not_supported");
}

std::vector<Step> account_script(std::vector<std::string> answers) {
  // The first Receive takes the hello. Two answers give Receive, Receive, Send, Receive, Send,
  // Reply.
  std::vector<Step> script{Receive{}};
  for (std::string& answer : answers) {
    script.emplace_back(std::in_place_type<Receive>);
    script.emplace_back(std::in_place_type<Send>, std::move(answer));
  }
  script.emplace_back(Reply{&account_answer});  // the last step: it answers every further request
  return script;
}

}  // namespace tovik::testbed::realm
