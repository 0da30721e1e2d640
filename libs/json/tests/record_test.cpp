/*
 * Pins down how member tables turn JSON into structs and back, down to the exact wording of
 * errors. Each sample struct carries a static `json()` table, and the tests drive it through
 * `read_error` and `read_ok`, which parse the text to a tree and then read the struct from that
 * tree. Table order matters throughout: it fixes the positions of the array form, the order of
 * written members and which missing member is reported. The structs' member initialisers are part
 * of the test data too, since absent members are expected to keep them.
 */
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace tovik_json_test {

using namespace tovik_json::members;

// The smallest sample, nested in `Character`, boxed in `Settings` and viewed by `Post`. It must
// stay an aggregate, because the tests build it with braces such as `Look{2, 1, {4, 250}}`.
struct Look {
  std::uint8_t race = 0;
  std::uint8_t body = 0;
  std::vector<std::uint8_t> customization;

  // `Character`'s defaulted comparison needs this one, and `EXPECT_EQ` compares whole values
  // through it.
  bool operator==(const Look&) const = default;

  // With every member defaulted, even `[]` and `{}` read as a `Look`. The empty-list rule affects
  // writing: `Look{2, 1, {}}` becomes `{"race":2,"body":1}`, while race and body are written even
  // when they are 0.
  static constexpr auto json() {
    return tovik_json::record("Look", defaulted("race", &Look::race), defaulted("body", &Look::body),
                              defaulted("customization", &Look::customization).omitted_when_empty());
  }
};

struct Character {
  std::string id;
  std::string name;
  std::int32_t x_mm = 0;
  std::uint16_t level = 0;
  Look look;
  // The default is deliberately distinguishable from zero: a reader that zeroed absent members
  // instead of keeping the initialiser would fail `DefaultsComeFromInitialisers`.
  std::uint8_t spec = 255;

  bool operator==(const Character&) const = default;

  // The required members come first, so the array form may stop after the third element:
  // `["a","b",1]` reads, while `["a","b"]` fails with length 2. Moving an entry changes both the
  // accepted arrays and the written text.
  static constexpr auto json() {
    return tovik_json::record("Character", required("id", &Character::id), required("name", &Character::name),
                              required("x_mm", &Character::x_mm), defaulted("level", &Character::level),
                              defaulted("look", &Character::look), defaulted("spec", &Character::spec));
  }
};

enum class Scope : std::uint8_t { account, character };
// The unnamed parameter only selects the overload by type. The names must stay in the order of the
// enumerators, account at 0 and character at 1, and a new enumerator needs a name here and a
// larger array size.
constexpr std::array<std::string_view, 2> json_variants(Scope) { return {"account", "character"}; }

// A closed record with an optional member that the array form needs, a
// defaulted optional, an enum and a boxed record.
struct Settings {
  Scope scope = Scope::account;
  // An object may leave this out or give null, and both end as an empty optional. The array form
  // must reach it, so `["account"]` is refused and `["character","d"]` is accepted.
  std::optional<std::string> data;
  std::optional<std::string> note;
  // Stays null when the key is absent. An explicit null is read as a `Look` and refused. The
  // pointer also makes `Settings` move-only, which is why `read_ok` moves its result out.
  std::unique_ptr<Look> boxed;

  // The qualified name appears whole in error texts, but only the part after the last `::` serves
  // as the tag, here `Settings`.
  static constexpr auto json() {
    return tovik_json::variant_record("Answer::Settings", required("scope", &Settings::scope),
                                      optional("data", &Settings::data), defaulted("note", &Settings::note),
                                      defaulted("boxed", &Settings::boxed))
        .closed();
  }
};

// One member for each value type under test. Integer widths matter here, because the expected
// errors name them as u8, i64 and so on.
struct Kinds {
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::string text;
  std::vector<std::string> list;
  // When present it needs exactly 32 elements; when absent it stays all zeros.
  std::array<std::uint8_t, 32> digest{};
  std::pair<std::string, std::int64_t> pair;
  std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>> triples;
  // Keeps whatever subtree was found, without converting it to a C++ type.
  tovik_json::Value raw;

  // Everything is defaulted so that a case can supply a single key, such as `{"u8":255}`, without
  // a missing-field error hiding the result being tested.
  static constexpr auto json() {
    return tovik_json::record(
        "Kinds", defaulted("flag", &Kinds::flag), defaulted("u8", &Kinds::u8), defaulted("u16", &Kinds::u16),
        defaulted("u32", &Kinds::u32), defaulted("u64", &Kinds::u64), defaulted("i8", &Kinds::i8),
        defaulted("i16", &Kinds::i16), defaulted("i32", &Kinds::i32), defaulted("i64", &Kinds::i64),
        defaulted("text", &Kinds::text), defaulted("list", &Kinds::list), defaulted("digest", &Kinds::digest),
        defaulted("pair", &Kinds::pair), defaulted("triples", &Kinds::triples),
        defaulted("raw", &Kinds::raw));
  }
};

struct Gear {
  std::uint32_t item = 0;
  std::uint8_t quality = 0;

  // A tuple record has only the array form. `Gear{7, 3}` is written as `[7,3]`, and an object with
  // the right keys is refused as a map.
  static constexpr auto json() {
    return tovik_json::tuple_record("Gear", required("item", &Gear::item),
                                    required("quality", &Gear::quality));
  }
};

// Variants without members: one that skips what it does not declare, one
// that refuses it.
struct Logout {
  // Not being closed, this table skips unknown keys in an object. That leniency does not extend to
  // arrays: `[null]` is still one element too many.
  static constexpr auto json() { return tovik_json::variant_record("Answer::Logout"); }
};
struct Ok {
  static constexpr auto json() { return tovik_json::variant_record("Answer::Ok").closed(); }
};

// Made only to be written: views of what the caller owns.
struct Post {
  // This and the two spans own nothing, so the character data, the ids and the looks must outlive
  // the write.
  std::string_view name;
  std::span<const std::uint32_t> ids;
  std::span<const Look> looks;

  // An empty `ids` is still written as `[]`, whereas an empty `looks` drops its key altogether.
  static constexpr auto json() {
    return tovik_json::record("Post", required("name", &Post::name), required("ids", &Post::ids),
                              defaulted("looks", &Post::looks).omitted_when_empty());
  }
};

// Folds the three outcomes into one string so that tables of cases can compare them directly: a
// syntax error gets the prefix `parse: `, a failed read gives the bare message, and success gives
// `read`. The value read is discarded, so cases that care about it use `read_ok`.
template <class T>
std::string read_error(std::string_view text) {
  auto tree = tovik_json::parse(text);
  if (!tree) return "parse: " + tree.error().to_string();
  auto r = tovik_json::read<T>(*tree);
  if (r) return "read";
  return r.error().to_string();
}

// Returns the value for further checks, or a default-constructed `T` after recording a failed
// read. It uses `EXPECT_TRUE` because the `ASSERT_` macros return without a value and so cannot be
// used in a function that returns one.
template <class T>
T read_ok(std::string_view text) {
  auto tree = tovik_json::parse(text);
  EXPECT_TRUE(tree) << text;
  auto r = tovik_json::read<T>(*tree);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().to_string());
  return r ? std::move(*r) : T{};
}

TEST(Record, ObjectAndArrayFormsReadTheSame) {
  // The object text below lists its keys in reverse table order to show that objects are matched
  // by name. The array text must follow table order, and its nested `look` is in array form too.
  Character expected{.id = "c1", .name = "Ada", .x_mm = -5, .level = 3, .look = {2, 1, {4}}, .spec = 0};
  EXPECT_EQ(
      read_ok<Character>(
          R"({"spec":0,"look":{"race":2,"body":1,"customization":[4]},"level":3,"x_mm":-5,"name":"Ada","id":"c1"})"),
      expected);
  EXPECT_EQ(read_ok<Character>(R"(["c1","Ada",-5,3,[2,1,[4]],0])"), expected);
}

TEST(Record, DefaultsComeFromInitialisers) {
  // `guild` is not in the table. An open record has to skip its whole nested value and carry on,
  // rather than just the key.
  Character c = read_ok<Character>(R"({"id":"a","name":"b","x_mm":1,"guild":{"deep":[1,2]}})");
  EXPECT_EQ(c.level, 0);
  EXPECT_EQ(c.spec, 255);
  EXPECT_EQ(c.look, Look{});
  // Short arrays fall back on the same initialisers as objects with missing keys, so both texts
  // give equal characters. In the same way `[5]` sets only race.
  EXPECT_EQ(read_ok<Character>(R"(["a","b",1])"), c);
  EXPECT_EQ(read_ok<Look>("[]"), Look{});
  EXPECT_EQ(read_ok<Look>("[5]"), (Look{5, 0, {}}));
}

TEST(Record, MemberErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Several cases fix which error wins. With more than one member missing, the first in table
  // order is named, so `{}` reports `id`. A repeated key is refused before its second value is
  // looked at, so `"spec":{}` gives a duplicate error, not a type error. An integer that does not
  // fit is an invalid value, such as 2147483648, one past the i32 maximum, while 1.5 and 1e20 are
  // floating point and therefore an invalid type.
  const Case cases[] = {
      {R"({"name":"b","x_mm":1})", "missing field `id`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"a","x_mm":1})", "missing field `name`"},
      {R"({"id":"a","id":"a","name":"b","x_mm":1})", "duplicate field `id`"},
      {R"({"id":"a","name":"b","x_mm":1,"spec":1,"spec":{}})", "duplicate field `spec`"},
      {R"({"id":1})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","name":"b","x_mm":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"a","name":"b","x_mm":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"id":"a","name":"b","x_mm":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"id":"a","name":"b","x_mm":1e20})",
       "invalid type: floating point `100000000000000000000.0`, expected i32"},
      {R"({"id":"a","name":"b","x_mm":1,"spec":null})", "invalid type: null, expected u8"},
      {R"({"id":"a","name":"b","x_mm":1,"spec":256})", "invalid value: integer `256`, expected u8"},
      {R"({"id":"a","name":"b","x_mm":1,"spec":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"id":"a","name":"b","x_mm":1,"look":[1,2,[3],4]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"id":"a","name":"b","x_mm":1,"look":{"customization":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"a","name":"b","x_mm":1,"look":{"customization":[256]}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"id":"a","name":"b","x_mm":1,"look":"x"})", "invalid type: string \"x\", expected struct Look"},
      {R"("c")", "invalid type: string \"c\", expected struct Character"},
      {R"(true)", "invalid type: boolean `true`, expected struct Character"},
      {R"(null)", "invalid type: null, expected struct Character"},
      {R"(["a","b"])", "invalid length 2, expected struct Character with 6 elements"},
      {R"(["a","b",1,0,{},0,9])", "invalid length 7, expected 6 elements in sequence"},
      // The element error comes before the length error.
      {R"(["a",2])", "invalid type: integer `2`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Character>(c.text), c.error) << c.text;
}

TEST(Record, ClosedVariantOptionalAndEnum) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An enum is read from a string or from a map with exactly one key, so both `{}` and a two-key
  // map fail. The name is checked before what it maps to: `{"guild":1}` reports the unknown
  // variant and not the 1. Under a known name, null and an empty map count as unit, but `[]` does
  // not. Names are case-sensitive, so `Account` is unknown.
  const Case cases[] = {
      {R"({"scope":"account","note2":1})",
       "unknown field `note2`, expected one of `scope`, `data`, `note`, `boxed`"},
      {R"({"scope":"Account"})", "unknown variant `Account`, expected `account` or `character`"},
      {R"({"scope":{}})", "invalid value: map, expected map with a single key"},
      {R"({"scope":{"account":null,"character":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"scope":{"guild":1}})", "unknown variant `guild`, expected `account` or `character`"},
      {R"({"scope":{"account":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"scope":{"account":[]}})", "invalid type: sequence, expected unit"},
      {R"({"scope":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"scope":null})", "invalid type: null, expected string or map"},
      {R"({"data":"x"})", "missing field `scope`"},
      {R"(["account"])", "invalid length 1, expected struct variant Answer::Settings with 4 elements"},
      {R"([])", "invalid length 0, expected struct variant Answer::Settings with 4 elements"},
      {R"({"scope":"account","data":1})", "invalid type: integer `1`, expected a string"},
      {R"({"scope":"account","boxed":"x"})", "invalid type: string \"x\", expected struct Look"},
      {R"({"scope":"account","boxed":null})", "invalid type: null, expected struct Look"},
      {R"(["account",null,null,[],1])", "invalid length 5, expected 4 elements in sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Settings>(c.text), c.error) << c.text;

  Settings s = read_ok<Settings>(R"({"scope":"character","data":null})");
  EXPECT_EQ(s.scope, Scope::character);
  EXPECT_FALSE(s.data);
  EXPECT_FALSE(s.boxed);
  // Two elements suffice, since `note` and `boxed` behind them are defaulted.
  s = read_ok<Settings>(R"(["character","d"])");
  EXPECT_EQ(s.data, "d");
  // Combines the map form of the enum with a boxed record in array form; `[7]` allocates a `Look`
  // and sets its race alone.
  s = read_ok<Settings>(R"({"scope":{"character":{}},"note":"n","boxed":[7]})");
  EXPECT_EQ(s.scope, Scope::character);
  EXPECT_EQ(s.note, "n");
  // Must be an `ASSERT`, as the next line dereferences the pointer.
  ASSERT_TRUE(s.boxed);
  EXPECT_EQ(s.boxed->race, 7);
  s = read_ok<Settings>(R"({"scope":{"account":null}})");
  EXPECT_EQ(s.scope, Scope::account);
}

TEST(Record, IntegerWidthEdges) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  };
  // The wording depends on how the number was parsed before its width was checked.
  // 9223372036854775808 is too big for i64 but fits u64, so it stays an integer and is an invalid
  // value. 18446744073709551616 fits neither and becomes floating point, so it is an invalid type
  // and is shown rounded. `-0` also becomes floating point, which keeps its sign. For fixed-size
  // arrays and tuples, too few elements names the expected shape, and too many names the element
  // count.
  const Case cases[] = {
      {R"({"u8":255})", nullptr},
      {R"({"u16":65535})", nullptr},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"u32":4294967295})", nullptr},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"u64":18446744073709551615})", nullptr},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"u64":-9223372036854775808})", "invalid value: integer `-9223372036854775808`, expected u64"},
      {R"({"i8":-128})", nullptr},
      {R"({"i8":128})", "invalid value: integer `128`, expected i8"},
      {R"({"i8":-129})", "invalid value: integer `-129`, expected i8"},
      {R"({"i16":-32769})", "invalid value: integer `-32769`, expected i16"},
      {R"({"i32":-2147483648})", nullptr},
      {R"({"i64":9223372036854775807})", nullptr},
      {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i64":-9223372036854775808})", nullptr},
      {R"({"i64":-9223372036854775809})",
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {R"({"i64":-0})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"i64":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"list":{}})", "invalid type: map, expected a sequence"},
      {R"({"list":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"digest":"x"})", "invalid type: string \"x\", expected an array of length 32"},
      {R"({"digest":[1,2]})", "invalid length 2, expected an array of length 32"},
      {R"({"pair":["a"]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"pair":["a",1,2]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"pair":{}})", "invalid type: map, expected a tuple of size 2"},
      {R"({"pair":[1,1]})", "invalid type: integer `1`, expected a string"},
      {R"({"triples":[[1,2,3],[1,2]]})", "invalid length 2, expected a tuple of size 3"},
  };
  // A null `error` stands for success and has to be turned into the `read` that `read_error`
  // returns.
  for (const Case& c : cases) EXPECT_EQ(read_error<Kinds>(c.text), c.error ? c.error : "read") << c.text;

  // Builds `[0,1,...,32`, which is 33 elements, and leaves the bracket open so that both uses
  // below can close it themselves. The values stay below 256, so only the length can be at fault.
  std::string digest = "[";
  for (int i = 0; i < 33; ++i) digest += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(read_error<Kinds>(R"({"digest":)" + digest + "]}"),
            "invalid length 33, expected 32 elements in sequence");
  // Cutting at the last comma drops `,32` and leaves 0 to 31, exactly 32 elements, which is why
  // `digest[31]` is 31.
  Kinds k = read_ok<Kinds>(R"({"pair":["p",-7],"raw":{"x":[1]},"digest":)" +
                           digest.substr(0, digest.rfind(',')) + "]}");
  EXPECT_EQ(k.pair, std::make_pair(std::string("p"), std::int64_t{-7}));
  EXPECT_EQ(k.digest[31], 31);
  EXPECT_EQ(tovik_json::to_string(k.raw), R"({"x":[1]})");
}

// Defaulted members between required ones: a short array is refused at the
// first member left without a rule for absence, so the number can exceed the
// array's length; an optional member without a default stops the array form.
struct Gapped {
  std::uint8_t first = 0;
  // A nonzero default, so that a skipped member can be told from a zeroed one.
  std::uint8_t skipped = 9;
  std::optional<std::uint8_t> maybe;
  std::uint8_t last = 0;
  // Being optional without a default, it may be absent from an object, but an array must hold a
  // fifth element for it, if only null.
  std::optional<std::uint8_t> tail;

  static constexpr auto json() {
    return tovik_json::record("Gapped", required("first", &Gapped::first),
                              defaulted("skipped", &Gapped::skipped), defaulted("maybe", &Gapped::maybe),
                              required("last", &Gapped::last), optional("tail", &Gapped::tail));
  }
};

TEST(Record, ShortArrayNamesTheFirstMemberWithoutAnAbsenceRule) {
  struct Case {
    const char* text;
    const char* error;
  };
  // For `[1]` the search starts at index 1, passes `skipped` and `maybe` because they have
  // defaults, and stops at `last`, index 3, so the message says length 3. `[1,2,null]` stops at
  // the same place. With `last` given, `tail` at index 4 is the one that stops it.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct Gapped with 5 elements"},
      {"[1]", "invalid length 3, expected struct Gapped with 5 elements"},
      {"[1,2]", "invalid length 3, expected struct Gapped with 5 elements"},
      {"[1,2,null]", "invalid length 3, expected struct Gapped with 5 elements"},
      {"[1,2,null,4]", "invalid length 4, expected struct Gapped with 5 elements"},
      {"[1,2,null,4,null]", "read"},
      {"[1,2,null,4,5,6]", "invalid length 6, expected 5 elements in sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Gapped>(c.text), c.error) << c.text;
  Gapped g = read_ok<Gapped>(R"({"first":1,"last":4})");
  EXPECT_EQ(g.skipped, 9);
  EXPECT_FALSE(g.maybe);
  EXPECT_FALSE(g.tail);
}

TEST(Record, TupleRecords) {
  // The values are not checked here, only that exactly two elements are accepted; one and three
  // each fail with their own wording.
  EXPECT_EQ(read_error<Gear>("[1,2]"), "read");
  EXPECT_EQ(read_error<Gear>(R"({"item":1,"quality":2})"), "invalid type: map, expected tuple struct Gear");
  EXPECT_EQ(read_error<Gear>("[1]"), "invalid length 1, expected tuple struct Gear with 2 elements");
  EXPECT_EQ(read_error<Gear>("[1,2,3]"), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(tovik_json::to_json(Gear{7, 3}), "[7,3]");
}

// A small record without a wire name: its texts are those of an unnamed tuple.
struct Triple {
  std::uint16_t id = 0;
  std::uint8_t step = 0;
  // Only true and false are accepted; the integer 1 is not converted.
  bool done = false;

  static constexpr auto json() {
    return tovik_json::plain_tuple("Triple", required("id", &Triple::id), required("step", &Triple::step),
                                   required("done", &Triple::done));
  }
};

TEST(Record, PlainTuplesSpeakOfTheirSize) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Unlike `Gear`, the messages for a wrong type or a short array give the size and not the
  // table's name. Four elements get the same wording as any other overlong array.
  const Case cases[] = {
      {"[1,2,true]", "read"},
      {"[1,2]", "invalid length 2, expected a tuple of size 3"},
      {"[]", "invalid length 0, expected a tuple of size 3"},
      {"[1,2,true,4]", "invalid length 4, expected 3 elements in sequence"},
      {R"({"id":1,"step":2,"done":true})", "invalid type: map, expected a tuple of size 3"},
      {"null", "invalid type: null, expected a tuple of size 3"},
      {"[1,2,1]", "invalid type: integer `1`, expected a boolean"},
      {"[1,256,true]", "invalid value: integer `256`, expected u8"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Triple>(c.text), c.error) << c.text;
  // 65535 is the largest u16, so this also checks that the first element is not narrowed to the u8
  // of its neighbour.
  const Triple t = read_ok<Triple>("[65535,7,true]");
  EXPECT_EQ(t.id, 65535);
  EXPECT_EQ(t.step, 7);
  EXPECT_TRUE(t.done);
  EXPECT_EQ(tovik_json::to_json(t), "[65535,7,true]");
}

TEST(Record, FoundValueQuotesStrings) {
  EXPECT_EQ(read_error<Look>(R"("a\"b\\c\u0000\t\n\r\u0001\u007f\u00ad\u0301 é/")"),
            "invalid type: string \"a\\\"b\\\\c\\0\\t\\n\\r\\u{1}\\u{7f}\\u{ad}\\u{301} é/\", expected "
            "struct Look");
  // Numbers are quoted by value, not as they were spelled: -1.25e-3 is shown as -0.00125.
  EXPECT_EQ(read_error<Look>("-1.25e-3"), "invalid type: floating point `-0.00125`, expected struct Look");
  // The outer array is taken as the array form of `Look`, so the complaint is about the inner one
  // standing where race belongs.
  EXPECT_EQ(read_error<Look>("[[]]"), "invalid type: sequence, expected u8");
}

TEST(Record, WritesInTableOrder) {
  EXPECT_EQ(tovik_json::to_json(Look{2, 1, {4, 250}}), R"({"race":2,"body":1,"customization":[4,250]})");
  EXPECT_EQ(tovik_json::to_json(Look{2, 1, {}}), R"({"race":2,"body":1})");
  // `look` and `spec` hold their defaults and are written all the same; only the empty
  // customization inside `look` is left out.
  Character c{.id = "i", .name = "n\"", .x_mm = -1, .level = 2, .look = {}, .spec = 255};
  EXPECT_EQ(tovik_json::to_json(c),
            R"({"id":"i","name":"n\"","x_mm":-1,"level":2,"look":{"race":0,"body":0},"spec":255})");
  Settings s;
  s.scope = Scope::character;
  // Empty optionals and a null pointer are written as null, not omitted, since none of them has
  // the empty-list rule.
  EXPECT_EQ(tovik_json::to_json(s), R"({"scope":"character","data":null,"note":null,"boxed":null})");
  std::string out;
  // The tag goes in as the first member, under the key the caller chooses, ahead of the members
  // from the table.
  tovik_json::serialize_tagged(out, "type", Look{1, 2, {}});
  EXPECT_EQ(out, R"({"type":"Look","race":1,"body":2})");
  // Emptied between calls so that each comparison sees the text of one call alone.
  out.clear();
  tovik_json::serialize_tagged(out, "type", Logout{});
  EXPECT_EQ(out, R"({"type":"Logout"})");
  out.clear();
  tovik_json::serialize_tagged(out, "kind", s);
  EXPECT_EQ(out, R"({"kind":"Settings","scope":"character","data":null,"note":null,"boxed":null})");
  // Without the tag call a variant carries no trace of its name.
  EXPECT_EQ(tovik_json::to_json(Logout{}), "{}");
}

TEST(Record, WritesViewsAsStringsAndArrays) {
  const std::vector<std::uint32_t> ids = {7, 4294967295u};
  const Look looks[] = {{1, 2, {}}, {3, 4, {5}}};
  // The posts view `ids` and `looks` declared above, which therefore have to live until the loop
  // is done. The second case views just the first id, and the third writes a default post, whose
  // empty name becomes `""`.
  const std::pair<Post, std::string> cases[] = {
      {{"a\"b\n", ids, looks},
       R"({"name":"a\"b\n","ids":[7,4294967295],"looks":[{"race":1,"body":2},{"race":3,"body":4,"customization":[5]}]})"},
      {{"", {ids.data(), 1}, {}}, R"({"name":"","ids":[7]})"},
      {{}, R"({"name":"","ids":[]})"},
  };
  for (const auto& [post, expected] : cases) EXPECT_EQ(tovik_json::to_json(post), expected);
}

TEST(Record, TagIsTheTableNameAfterItsLastQualifier) {
  EXPECT_EQ(tovik_json::tag_of<Settings>, "Settings");
  EXPECT_EQ(tovik_json::tag_of<Logout>, "Logout");
  EXPECT_EQ(tovik_json::tag_of<Look>, "Look");
  EXPECT_EQ(tovik_json::variant_record("A::B::Cee").tag(), "Cee");
  // A name that ends in the qualifier leaves nothing after it, so the tag is empty.
  EXPECT_EQ(tovik_json::variant_record("A::").tag(), "");
}

TEST(Record, TablesWithoutMembers) {
  struct Case {
    std::string text;
    std::string logout;  // the open table
    std::string ok;      // the closed one
  };
  // The two tables differ only on the unknown key, which the open one skips and the closed one
  // refuses with its own wording, as there are no names to suggest.
  const Case cases[] = {
      {"{}", "read", "read"},
      {"[]", "read", "read"},
      {R"({"note":[1,{"x":2}]})", "read", "unknown field `note`, there are no fields"},
      {"[null]", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence"},
      {"null", "invalid type: null, expected struct variant Answer::Logout",
       "invalid type: null, expected struct variant Answer::Ok"},
      {R"("Logout")", "invalid type: string \"Logout\", expected struct variant Answer::Logout",
       "invalid type: string \"Logout\", expected struct variant Answer::Ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error<Logout>(c.text), c.logout) << c.text;
    EXPECT_EQ(read_error<Ok>(c.text), c.ok) << c.text;
  }
}

TEST(Record, FromTextAddsPositionsToSyntaxErrorsOnly) {
  auto bad = tovik_json::from_text<Look>("[1,");
  ASSERT_FALSE(bad);
  // The text has three characters and ends where a value was due, hence column 3.
  EXPECT_EQ(bad.error().to_string(), "EOF while parsing a value at line 1 column 3");
  auto wrong = tovik_json::from_text<Look>("[1,300]");
  ASSERT_FALSE(wrong);
  // `[1,300]` is valid JSON, so it fails only when 300 is read into a u8, and that error carries
  // no position.
  EXPECT_EQ(wrong.error().to_string(), "invalid value: integer `300`, expected u8");
  // `[1]` alone would read as a `Look`; the second bracket, the fifth character, makes the whole
  // text fail.
  auto trailing = tovik_json::from_text<Look>("[1] [");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().to_string(), "trailing characters at line 1 column 5");
}

}  // namespace tovik_json_test
