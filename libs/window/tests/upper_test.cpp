#include "window/upper.hpp"

#include <gtest/gtest.h>

namespace tovik_window::ui {
namespace {

TEST(Upper, FullUnicodeCasing) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Installed build b12", "INSTALLED BUILD B12"},
      {"straße", "STRASSE"},     // one letter becomes two
      {"ﬁne", "FINE"},           // a ligature opens up
      {"istanbul", "ISTANBUL"},  // no Turkish dotted capital, whatever the system language
      {"ǆemal", "ǄEMAL"},        // a digraph takes its full capital
      {"ἀρχή", "ἈΡΧΉ"},          // Greek with its accents
      {"ёлка", "ЁЛКА"},
      {"éclair à ŀa", "ÉCLAIR À ĿA"},
      {"", ""},
      {"a\xff"
       "b",
       "A\xEF\xBF\xBD"
       "B"},  // not UTF-8: U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(upper(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tovik_window::ui
