#include "json/parse.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/write.hpp"

namespace tovik_json {
namespace {

std::string error_of(std::string_view text) {
  auto result = parse(text);
  if (result) return "parsed: " + to_string(*result);
  return result.error().to_string();
}

TEST(Parse, KeepsMembersInTextOrderWithRepeatedNames) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v) << v.error().to_string();
  const Object& o = *v->object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].name, "b");
  EXPECT_EQ(o[1].name, "a");
  EXPECT_EQ(o[2].name, "b");
  EXPECT_EQ(*o[2].value.u64(), 3u);
}

TEST(Parse, KeepsNumberKindsApart) {
  struct Case {
    const char* text;
    Type type;
  };
  const Case cases[] = {
      {"0", Type::u64},
      {"18446744073709551615", Type::u64},
      {"18446744073709551616", Type::f64},
      {"-1", Type::i64},
      {"-9223372036854775808", Type::i64},
      {"-9223372036854775809", Type::f64},
      {"-0", Type::f64},
      {"1.0", Type::f64},
      {"1e2", Type::f64},
      {"1E+2", Type::f64},
      {"1e-400", Type::f64},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v->type(), c.type) << c.text;
  }
  EXPECT_EQ(*parse("18446744073709551615")->u64(), UINT64_MAX);
  EXPECT_EQ(*parse("-9223372036854775808")->i64(), INT64_MIN);
  EXPECT_EQ(*parse("1e-400")->f64(), 0.0);
  EXPECT_TRUE(std::signbit(*parse("-0")->f64()));
}

// Short integers take a quicker road than other numbers: values and kinds
// must not change at its edges (digit counts, signs, what follows).
TEST(Parse, NumbersAtTheEdgesOfTheShortIntegerRoad) {
  struct Case {
    std::string text;
    Type type;
    std::string written;  // or the error
  };
  const Case cases[] = {
      {"0", Type::u64, "0"},
      {"7", Type::u64, "7"},
      {"-7", Type::i64, "-7"},
      {"999999999999999999", Type::u64, "999999999999999999"},
      {"-999999999999999999", Type::i64, "-999999999999999999"},
      {"1000000000000000000", Type::u64, "1000000000000000000"},
      {"9999999999999999999", Type::u64, "9999999999999999999"},
      {"-1000000000000000000", Type::i64, "-1000000000000000000"},
      {"12345678901234567890", Type::u64, "12345678901234567890"},
      {"[7,-8,9]", Type::array, "[7,-8,9]"},
      {"{\"a\":12}", Type::object, "{\"a\":12}"},
      {"7.0", Type::f64, "7.0"},
      {"7e0", Type::f64, "7.0"},
      {"70E-1", Type::f64, "7.0"},
      {"-0.5", Type::f64, "-0.5"},
      {"007", Type::null, "invalid number at line 1 column 2"},
      {"-07", Type::null, "invalid number at line 1 column 3"},
      {"7a", Type::null, "trailing characters at line 1 column 2"},
      {"[7.]", Type::null, "invalid number at line 1 column 4"},
      {"-", Type::null, "EOF while parsing a value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    if (c.type == Type::null) {
      EXPECT_EQ(error_of(c.text), c.written) << c.text;
      continue;
    }
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v->type(), c.type) << c.text;
    EXPECT_EQ(to_string(*v), c.written) << c.text;
  }
}

// Integers are read up to eight bytes at a time: every digit count must give
// the same number whether the text ends after it, a separator or a byte that
// only looks near a digit follows, or its digits run on past the word.
TEST(Parse, IntegersOfEveryLengthWhateverFollows) {
  const std::string digits = "123456789098765432101";
  for (std::size_t count = 1; count <= 21; ++count) {
    const std::string number = digits.substr(0, count);
    for (const bool negative : {false, true}) {
      const std::string n = (negative ? "-" : "") + number;
      // An integer while it fits its kind (twenty digits fit only when not
      // negative); past that a fraction.
      const bool integer = count <= 19 || (count == 20 && !negative);
      const std::string written = "parsed: " + n;
      auto stop = [&](const char* error) { return std::string(error) + std::to_string(n.size() + 2); };
      struct Case {
        std::string text;
        std::string expected;
      };
      const Case cases[] = {
          {n, written},
          {"[" + n + "]", "parsed: [" + n + "]"},
          {"[" + n + ",0,0,0,0,0,0,0,0,0]", "parsed: [" + n + ",0,0,0,0,0,0,0,0,0]"},
          {"{\"k\":" + n + "}", "parsed: {\"k\":" + n + "}"},
          {"[" + n + " ,1]", "parsed: [" + n + ",1]"},
          {"[" + n + "\n]", "parsed: [" + n + "]"},
          {"[" + n + ":0,0,0,0,0,0,0]", stop("expected `,` or `]` at line 1 column ")},
          {"[" + n + "/0,0,0,0,0,0,0]", stop("expected `,` or `]` at line 1 column ")},
          {"[" + n + "\xfa\xff,0,0,0,0,0]", stop("expected `,` or `]` at line 1 column ")},
          {(negative ? "[-0" : "[0") + number + ",0,0,0,0,0,0,0]",
           "invalid number at line 1 column " + std::to_string(negative ? 4 : 3)},
      };
      for (const Case& c : cases) {
        if (!integer && c.expected.starts_with("parsed")) {
          // Past the integers: a fraction, in the same kind as read alone.
          auto alone = parse(n);
          ASSERT_TRUE(alone);
          EXPECT_EQ(alone->type(), Type::f64) << n;
          continue;
        }
        EXPECT_EQ(error_of(c.text), c.expected) << c.text;
      }
      // The kind and value, and the same as with a fraction or exponent.
      auto v = parse("[" + n + "," + n + ".0," + n + "e0]");
      ASSERT_TRUE(v) << n;
      const Array& items = *v->array();
      if (integer) {
        EXPECT_EQ(items[0].type(), negative ? Type::i64 : Type::u64) << n;
        const double magnitude = std::stod(number);
        EXPECT_EQ(*items[1].f64(), negative ? -magnitude : magnitude) << n;
        EXPECT_EQ(*items[2].f64(), *items[1].f64()) << n;
      }
    }
  }
}

TEST(Parse, DecodesStrings) {
  auto v = parse(R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00\u0000é")");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(*v->string(),
            std::string("a\"\\/\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80") + std::string(1, '\0') + "\xc3\xa9");
}

// Escapes and sequences at the edges of each UTF-8 length, hexadecimal
// digits of either case.
TEST(Parse, DecodesAtTheEdgesOfEachSequenceLength) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("\u00C9\u00e9")", "\xc3\x89\xc3\xa9"},
      {R"("\u007F\u0080")", "\x7f\xc2\x80"},
      {R"("\u07FF\u0800")", "\xdf\xbf\xe0\xa0\x80"},
      {R"("\uFFFF\uD83D\uDE00")", "\xef\xbf\xbf\xf0\x9f\x98\x80"},
      {"\"\xc2\x80\xdf\xbf\xe0\xa0\x80\"", "\xc2\x80\xdf\xbf\xe0\xa0\x80"},
  };
  for (const auto& [text, decoded] : cases) {
    for (const std::string& t : {text, "[" + text + "]"}) {
      auto v = parse(t);
      ASSERT_TRUE(v) << t << ": " << v.error().to_string();
      const Value& s = v->array() != nullptr ? (*v->array())[0] : *v;
      ASSERT_NE(s.string(), nullptr) << t;
      EXPECT_EQ(*s.string(), decoded) << t;
    }
  }
}

// The quick loop looks at a string's first bytes one by one and at the rest
// in blocks: wherever an escape, a byte past ASCII, a control byte or the
// closing mark falls, before, at or past that change, the string must read
// as it is written, as a key or a value, and a fault be worded where the
// careful reader words it.
TEST(Parse, StringsOfEveryLengthWhereverTheirRunStops) {
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string plain;
    for (std::size_t k = 0; k < length; ++k) plain += static_cast<char>('a' + k % 26);
    struct Case {
      std::string written;  // between the quotation marks
      std::string read;     // or empty for a fault
    };
    std::vector<Case> cases = {{plain, plain}};
    for (std::size_t at = 0; at <= length; ++at) {
      const std::string before = plain.substr(0, at);
      const std::string after = plain.substr(at);
      cases.push_back({before + "\\n" + after, before + "\n" + after});
      cases.push_back({before + "\\u00e9" + after, before + "\xc3\xa9" + after});
      cases.push_back({before + "\xc3\xa9" + after, before + "\xc3\xa9" + after});
      cases.push_back({before + "\x01" + after, ""});
      cases.push_back({before + "\xc3" + after, ""});
    }
    for (const Case& c : cases) {
      const std::string texts[] = {
          "\"" + c.written + "\"",
          "[\"" + c.written + "\",\"" + c.written + "\",7]",
          "{\"" + c.written + "\":\"" + c.written + "\",\"k\":1}",
          "\"" + c.written,
      };
      for (const std::string& text : texts) {
        const auto quick = parse(text);
        const auto careful = parse_carefully(text);
        const bool whole = !c.read.empty() || c.written.empty();
        if (!whole || text == "\"" + c.written) {
          ASSERT_FALSE(quick) << text;
          ASSERT_FALSE(careful) << text;
          EXPECT_EQ(quick.error().to_string(), careful.error().to_string()) << text;
          continue;
        }
        ASSERT_TRUE(quick) << text << ": " << quick.error().to_string();
        ASSERT_TRUE(careful) << text;
        EXPECT_EQ(*quick, *careful) << text;
        const Value* first = &*quick;
        if (const Array* items = quick->array()) first = &(*items)[1];
        if (const Object* members = quick->object()) {
          EXPECT_EQ((*members)[0].name, c.read) << text;
          first = &(*members)[0].value;
        }
        ASSERT_NE(first->string(), nullptr) << text;
        EXPECT_EQ(*first->string(), c.read) << text;
      }
    }
  }
}

TEST(Parse, Errors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      // A digit that is none, at each of the four places, and the text
      // ending among them.
      {"\"\\uG234\"", "invalid escape at line 1 column 4"},
      {"\"\\u1G34\"", "invalid escape at line 1 column 5"},
      {"\"\\u123G\"", "invalid escape at line 1 column 7"},
      {"\"\\u", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u123", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u1234", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud800\\u12", "EOF while parsing a string at line 1 column 11"},
      // Two-byte sequences: overlong, cut short, a second byte that is no
      // continuation.
      {"\"\xc1\xbf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc2\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc2", "invalid unicode code point at line 1 column 2"},
      {"\"\xdf\xc0\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      // Past the bytes a string's run is looked at one by one, in the blocks.
      {"\"" + std::string(16, 'a') + "\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"},
      {"\"" + std::string(17, 'a') + "\xff\"", "invalid unicode code point at line 1 column 19"},
      {"\"" + std::string(40, 'a') + "\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 42"},
      {"\"" + std::string(16, 'a') + "\\x\"", "invalid escape at line 1 column 19"},
      {"{\"" + std::string(40, 'a') + "\n\":1}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// Most texts are read by a quick loop, and only those it does not take by
// the careful reader that words the errors. Both must give the same tree
// for every text and the same error for every faulty one: here for texts
// that take each road of the grammar, every prefix of each (a fault at
// every place a text can end) and single bytes changed to ones that end or
// break a value.
TEST(Parse, QuickLoopAndCarefulReaderAgree) {
  const std::string texts[] = {
      R"({"type":"Characters","characters":[{"id":"c-1","name":"Na\"me \u00e9 1","x_mm":-1013,)"
      R"("z_mm":7919,"level":60,"look":{"race":3,"customization":[1,2,3,4,250]},"ratio":0.125,)"
      R"("on":true,"off":false,"none":null,"big":18446744073709551615,"low":-9223372036854775808}],"scope":"full"})",
      " { \"a\" :\t[ 1 ,\r\n2 , { } , [ ] , \"\" ] , \"b\" : { \"c\" : null } } ",
      R"([0,-0,7,-7,1234567,-1234567,12345678,123456789012345678,1e3,1E-3,2.5e+2,-0.0,0.5])",
      // Fractions of up to fifteen digits in all take a quicker road than longer ones.
      R"([0.1,-0.3,123456789012.345,-12345678901234.5,1234567890123.4567,0.000000000000001,9.999999999999999,1.5e1])",
      R"(["\ud83d\ude00","é","\u0000","a\/b\b\f\n\r\t","plain text of more than sixteen bytes"])",
      R"({"":{"":[[[{"":[]}]]]}})",
      "\"\xe2\x82\xac and \xf0\x9f\x98\x80\"",
      "true",
      "123",
  };
  auto outcome = [](const tovik::Result<Value>& read) {
    return read ? "tree " + to_string(*read) : "error " + read.error().to_string();
  };
  auto check = [&](const std::string& text) {
    const auto quick = parse(text);
    const auto careful = parse_carefully(text);
    EXPECT_EQ(outcome(quick), outcome(careful)) << text;
    if (quick && careful) EXPECT_EQ(*quick, *careful) << text;
  };
  const char replacements[] = {'}', ']', ',', ':', '"', '\\', ' ', '0', '-', '.', 'e', 'x', '\x01', '\x80'};
  for (const std::string& text : texts) {
    ASSERT_TRUE(parse_carefully(text)) << text;
    for (std::size_t length = 0; length <= text.size(); ++length) check(text.substr(0, length));
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (char c : replacements) {
        std::string changed = text;
        changed[at] = c;
        check(changed);
      }
    }
  }
}

// A value read on its own in the middle of a text starts as deep as the
// walk stands: the limit falls at the same place as in a whole read.
TEST(Parser, MemberValueCountsTheLevelsAlreadyOpen) {
  struct Case {
    std::size_t arrays;  // inside the object, which is the first level
    std::string outcome;
  };
  const Case cases[] = {
      {126, "read"},
      {127, "recursion limit exceeded at line 1 column 132"},
  };
  for (const Case& c : cases) {
    const std::string text = "{\"a\":" + std::string(c.arrays, '[') + std::string(c.arrays, ']') + "}";
    Parser p(text);
    ASSERT_TRUE(p.open_object());
    std::string key;
    ASSERT_TRUE(p.next_key(true, key).value());
    const auto value = p.member_value();
    EXPECT_EQ(value ? "read" : value.error().to_string(), c.outcome) << c.arrays;
    EXPECT_EQ(error_of(text), value ? "parsed: " + text : c.outcome) << c.arrays;
  }
}

TEST(Parse, AllowsExactly127Levels) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok));
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 126; ++i) objects += "{\"a\":";
  objects += "{}" + std::string(126, '}');
  EXPECT_TRUE(parse(objects));
  // Far deeper than the limit fails early instead of exhausting the stack.
  std::string hostile(1000000, '[');
  EXPECT_EQ(error_of(hostile), "recursion limit exceeded at line 1 column 128");
}

TEST(Parse, WhiteSpaceIsOnlyTheFourJsonCharacters) {
  EXPECT_TRUE(parse(" \t\r\n1 \t\r\n"));
  EXPECT_EQ(error_of("1\v"), "trailing characters at line 1 column 2");
  EXPECT_EQ(error_of("\xc2\xa0"
                     "1"),
            "expected value at line 1 column 1");
}

TEST(Parser, StepByStep) {
  Parser p(R"( {"type" : "Ok"} )");
  EXPECT_EQ(p.peek(), '{');
  p.advance();
  auto name = p.string();
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "type");
  EXPECT_EQ(p.peek(), ':');
  p.advance();
  auto value = p.value();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->string(), "Ok");
  EXPECT_EQ(p.peek(), '}');
  p.advance();
  EXPECT_TRUE(p.finish());
}

// A reader that walks entries acts on each before the rest of the text is
// read: here it sees "a" and its elements, then meets the bad literal.
TEST(Parser, WalksEntriesOneAtATime) {
  Parser p(R"({"a" : [1, "x"], "b":tru})");
  ASSERT_EQ(p.peek(), '{');
  ASSERT_TRUE(p.open_object());
  std::string key;
  ASSERT_EQ(p.next_key(true, key), true);
  EXPECT_EQ(key, "a");
  EXPECT_EQ(p.error("after the key").to_string(), "after the key at line 1 column 4");
  ASSERT_EQ(p.peek(), ':');
  p.advance();
  ASSERT_EQ(p.peek(), '[');
  ASSERT_TRUE(p.open_array());
  std::vector<std::string> elements;
  for (bool first = true;; first = false) {
    auto more = p.next_element(first);
    ASSERT_TRUE(more) << more.error().to_string();
    if (!*more) break;
    elements.push_back(to_string(*p.value()));
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"1", R"("x")"}));
  ASSERT_EQ(p.next_key(false, key), true);
  EXPECT_EQ(key, "b");
  auto bad = p.member_value();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "expected ident at line 1 column 25");
}

// The walk ends at the closing bracket, one level up, or fails where the
// whole-text reader fails.
TEST(Parser, WalkEndsAndErrors) {
  struct Case {
    std::string text;
    std::string outcome;  // the keys or elements seen, then the end or the error
  };
  const Case cases[] = {
      {"{}", "end"},
      {R"({"a":1,"b":[]} )", "a b end"},
      {R"({"a":1,})", "a trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "a expected `,` or `}` at line 1 column 8"},
      {R"({"a":1)", "a EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "a EOF while parsing an object at line 1 column 4"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[]", "end"},
      {"[1, [2]]", "1 [2] end"},
      {"[1,]", "1 trailing comma at line 1 column 4"},
      {"[1 2]", "1 expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "1 EOF while parsing a value at line 1 column 3"},
  };
  for (const Case& c : cases) {
    Parser p(c.text);
    std::string seen;
    auto walk = [&]() -> tovik::Status {
      if (p.peek() == '{') {
        TRY_VOID(p.open_object());
        std::string key;
        for (bool first = true; TRY(p.next_key(first, key)); first = false) {
          seen += key + " ";
          TRY_VOID(p.member_value());
        }
      } else {
        TRY_VOID(p.open_array());
        for (bool first = true; TRY(p.next_element(first)); first = false) {
          seen += to_string(TRY(p.value())) + " ";
        }
      }
      return p.finish();
    };
    auto status = walk();
    EXPECT_EQ(seen + (status ? "end" : status.error().to_string()), c.outcome) << c.text;
  }
}

}  // namespace
}  // namespace tovik_json
