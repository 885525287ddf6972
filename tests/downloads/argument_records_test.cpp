// The argument records of the two download commands: what reads, and the
// exact reason for what does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/invoke/download_params.h"
#include "orvel/testing/recording_shell.h"
#include "support/page_calls.h"

namespace {

using tovlen::read_binary_download_params;
using tovlen::read_download_file_params;

// A reader over `json` as the shell hands a call's arguments to the program.
struct Parsed {
  // The reader is built from the member `text`, not from `json`. `text` is declared before
  // `reader`, so it is initialised first; swapping the two declarations would give the reader a
  // string that is not yet constructed.
  explicit Parsed(const std::string& json) : text(json), reader(text, options()) {}
  static orvel::json::ReadOptions options() {
    orvel::json::ReadOptions options;
    options.lone_surrogates_as_replacement = true;
    options.positions = false;
    return options;
  }
  std::string text;
  orvel::json::Reader reader;
};


// Pairs a raw argument text with the exact message the reader must refuse it with.
struct ReasonCase {
  const char* json;
  const char* reason;
};

// The reason a reader gives, or "" when it read a record.
template <class Reader>
std::string reason(Reader read, const std::string& json) {
  // The Parsed value holds both the text and its reader, so both stay alive for the whole `read`
  // call.
  Parsed document(json);
  auto record = read(document.reader);
  // An unexpected success returns "" and so fails against every non-empty reason in the tables.
  return record ? std::string() : record.error().message;
}

// The three object texts check that key order does not matter and that unknown keys are skipped,
// even with nested values. The array form takes the fields by position: url first, then filename.
TEST(DownloadFileParamsReader, ReadsObjectAndArrayForms) {
  for (const char* json : {R"({"url":"http://a/x.pdf","filename":"x.pdf"})",
                           R"({"filename":"x.pdf","url":"http://a/x.pdf"})",
                           R"({"app":1,"url":"http://a/x.pdf","other":{"deep":[1]},"filename":"x.pdf"})",
                           R"(["http://a/x.pdf","x.pdf"])"}) {
    Parsed document(json);
    auto record = read_download_file_params(document.reader);
    ASSERT_TRUE(record) << json << ": " << record.error().message;
    EXPECT_EQ(record.value().url, "http://a/x.pdf") << json;
    EXPECT_EQ(record.value().filename, "x.pdf") << json;
  }
  // Empty strings are accepted at this level. The command itself refuses an empty file name later,
  // with "Invalid file name".
  Parsed empty_name(R"({"url":"","filename":""})");
  auto record = read_download_file_params(empty_name.reader);
  ASSERT_TRUE(record);
  EXPECT_EQ(record.value().filename, "");
}

TEST(DownloadFileParamsReader, RefusesWithTheReaderReason) {
  // Errors follow document order, not field order. With `"filename":2` written first, its 2 is the
  // value reported. Array elements are checked one by one before the length, so `["u",5,"g"]` and
  // `[7]` name the bad element rather than a count. Too many elements give "expected fewer
  // elements in array" instead of a trailing-characters error.
  const ReasonCase cases[] = {
      {R"({})", "missing field `url`"},
      {R"({"url":"u"})", "missing field `filename`"},
      {R"({"filename":"f"})", "missing field `url`"},
      {R"({"URL":"u","filename":"f"})", "missing field `url`"},
      {R"({"url":"a","url":"b","filename":"f"})", "duplicate field `url`"},
      {R"({"url":1,"filename":2})", "invalid type: integer `1`, expected a string"},
      {R"({"filename":2,"url":1})", "invalid type: integer `2`, expected a string"},
      // The first offending entry ends the reading, before a later duplicate.
      {R"({"url":true,"url":"b","filename":"f"})", "invalid type: boolean `true`, expected a string"},
      {R"({"url":null,"filename":"f"})", "invalid type: unit value, expected a string"},
      {R"({"url":-3.25,"filename":"f"})", "invalid type: floating point `-3.25`, expected a string"},
      {R"({"url":["u"],"filename":"f"})", "invalid type: sequence, expected a string"},
      {R"({"url":{},"filename":"f"})", "invalid type: map, expected a string"},
      {"null", "invalid type: unit value, expected struct DownloadFileParams"},
      {"false", "invalid type: boolean `false`, expected struct DownloadFileParams"},
      {"5", "invalid type: integer `5`, expected struct DownloadFileParams"},
      {R"("x")", R"(invalid type: string "x", expected struct DownloadFileParams)"},
      {R"("say \"hi\"\\\n")", R"(invalid type: string "say \"hi\"\\\n", expected struct DownloadFileParams)"},
      {"[]", "invalid length 0, expected struct DownloadFileParams with 2 elements"},
      {R"(["u"])", "invalid length 1, expected struct DownloadFileParams with 2 elements"},
      {R"(["u","f","g"])", "invalid length 3, expected fewer elements in array"},
      {R"(["u",5,"g"])", "invalid type: integer `5`, expected a string"},
      {R"([7])", "invalid type: integer `7`, expected a string"},
  };
  // Each reader is passed as a plain function to the `reason` template.
  for (const ReasonCase& c : cases) EXPECT_EQ(reason(read_download_file_params, c.json), c.reason) << c.json;
}

// The bytes cover both ends of u8 and the 127/128 boundary, and order is kept. The array form
// `["", []]` yields an empty name and no bytes.
TEST(BinaryDownloadParamsReader, ReadsBytesInOrder) {
  Parsed document(R"({"filename":"b.bin","binary":[0,1,127,128,255]})");
  auto record = read_binary_download_params(document.reader);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record.value().filename, "b.bin");
  EXPECT_EQ(record.value().binary, (std::vector<std::uint8_t>{0, 1, 127, 128, 255}));

  Parsed array_form(R"(["", []])");
  auto empty = read_binary_download_params(array_form.reader);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty.value().filename, "");
  EXPECT_TRUE(empty.value().binary.empty());
}

// Byte arrays that came beside the text (a bare #N) read exactly as the
// arrays they stand for; a large file comes as a sequence of them, one per
// slice the page read, which is one file in their order.
TEST(BinaryDownloadParamsReader, ByteBlocksReadAsTheArraysTheyStandFor) {
  // By default a case expects block #0's bytes, {7, 0, 255}; only the cases that differ list their
  // own.
  struct Case {
    const char* json;
    const char* reason;  // "" when it reads
    std::vector<std::uint8_t> bytes = {7, 0, 255};
  };
  // A bare #N reads as the array it stands for, and a list of them is joined in order.
  // `[#1,#2,#0]` gives 1, then nothing from the empty #2, then 7,0,255, which is {1,7,0,255}. A
  // top-level #0 is taken as the array form, so its first element, 7, is refused as a file name. A
  // top-level #2 is an empty array of length 0.
  const Case cases[] = {
      {R"({"filename":"b.bin","binary":#0})", ""},
      {R"(["b.bin",#0])", ""},
      {R"({"filename":"b.bin","binary":[#0,#1]})", "", {7, 0, 255, 1}},
      {R"(["b.bin",[#1,#2,#0]])", "", {1, 7, 0, 255}},
      {R"({"filename":"b.bin","binary":[#2]})", "", {}},
      {R"({"filename":"b.bin","binary":#0,"binary":#1})", "duplicate field `binary`"},
      {R"({"filename":#0,"binary":#1})", "invalid type: sequence, expected a string"},
      {R"(#0)", "invalid type: integer `7`, expected a string"},
      {R"(#2)", "invalid length 0, expected struct BinaryDownloadParams with 2 elements"},
      {R"(["b.bin",#0,#1])", "invalid length 3, expected fewer elements in array"},
      {R"({"binary":#0})", "missing field `filename`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The blocks are rebuilt for every case, so no case sees what an earlier read did to them.
    std::vector<orvel::json::ByteBlock> blocks = {{7, 0, 255}, {1}, {}};
    // Copying Parsed's options keeps the surrogate and position settings the same as in the other
    // tests; only the blocks are added.
    orvel::json::ReadOptions options = Parsed::options();
    options.blocks = blocks;
    const std::string text = c.json;
    // The reader is built here directly because Parsed has no way to pass blocks in.
    orvel::json::Reader reader(text, options);
    auto record = read_binary_download_params(reader);
    // An empty expected reason means the read must succeed, and only then are the bytes compared.
    EXPECT_EQ(record ? std::string() : record.error().message, c.reason);
    if (record) {
      EXPECT_EQ(record.value().binary, c.bytes);
    }
  }
}

// Out-of-range integers (256, -1, 2^64-1) are an "invalid value", but any float is an "invalid
// type", even 1.0. 2e0 is printed as `2.0`. In `[1,"2",300]` reading stops at "2" before 300 is
// reached, and `[999]` is refused before the array's extra element is counted.
TEST(BinaryDownloadParamsReader, RefusesWithTheReaderReason) {
  const ReasonCase cases[] = {
      {R"({})", "missing field `filename`"},
      {R"({"filename":"f"})", "missing field `binary`"},
      {R"({"binary":[]})", "missing field `filename`"},
      {R"({"filename":"f","binary":[1],"binary":[2]})", "duplicate field `binary`"},
      {R"({"filename":"f","binary":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"filename":"f","binary":[-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"filename":"f","binary":[18446744073709551615]})",
       "invalid value: integer `18446744073709551615`, expected u8"},
      {R"({"filename":"f","binary":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"filename":"f","binary":[1.0]})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"filename":"f","binary":[2e0]})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"filename":"f","binary":[1,"2",300]})", R"(invalid type: string "2", expected u8)"},
      {R"({"filename":"f","binary":[null]})", "invalid type: unit value, expected u8"},
      {R"({"filename":"f","binary":"AAEC"})", R"(invalid type: string "AAEC", expected a sequence)"},
      {R"({"filename":"f","binary":{"0":1}})", "invalid type: map, expected a sequence"},
      {R"({"filename":"f","binary":null})", "invalid type: unit value, expected a sequence"},
      {R"({"filename":3,"binary":[]})", "invalid type: integer `3`, expected a string"},
      {"true", "invalid type: boolean `true`, expected struct BinaryDownloadParams"},
      {"[]", "invalid length 0, expected struct BinaryDownloadParams with 2 elements"},
      {R"(["f"])", "invalid length 1, expected struct BinaryDownloadParams with 2 elements"},
      {R"(["f",[1],3])", "invalid length 3, expected fewer elements in array"},
      {R"(["f",[999],3])", "invalid value: integer `999`, expected u8"},
  };
  for (const ReasonCase& c : cases) EXPECT_EQ(reason(read_binary_download_params, c.json), c.reason) << c.json;
}

// Both describe functions append to the sink rather than replacing it: the "expected " already in
// the sink stays, and the second call writes into a cleared sink.
TEST(DescribeParams, WritesTheExpectationToTheSink) {
  std::string sink = "expected ";
  tovlen::describe_download_file_params(sink);
  EXPECT_EQ(sink, "expected struct DownloadFileParams");
  sink.clear();
  tovlen::describe_binary_download_params(sink);
  EXPECT_EQ(sink, "struct BinaryDownloadParams");
}

// Taking the record from the call: the key is `params`, exactly, and every
// failure comes wrapped with the key and the command's name.
TEST(TakeParams, LoneSurrogatesInTheFileNameReadAsReplacementCharacters) {
  // "wexo" is the main window's label. The last test in download_commands_test shows that the
  // commands refuse to run without it.
  auto app = orvel::testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  // The arguments wrap the record in `params`, as a page sends it.
  auto call = downloads_test::make_call(
      "download_file", R"({"params":{"url":"http://a/","filename":"a\ud800.txt"}})", window);
  auto record = tovlen::take_download_file_params("download_file", call);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record.value().filename, "a\xef\xbf\xbd.txt");
  auto binary = downloads_test::make_call(
      "download_file_by_binary", R"({"params":{"filename":"\udc00b","binary":[1]}})", window);
  auto bytes = tovlen::take_binary_download_params("download_file_by_binary", binary);
  ASSERT_TRUE(bytes) << bytes.error().message;
  // The literal is split in two so that `\xbd` does not go on to take the hex digit `b` into the
  // same escape.
  EXPECT_EQ(bytes.value().filename, "\xef\xbf\xbd" "b");
}

TEST(TakeParams, WrapsTheReasonWithKeyAndCommand) {
  auto app = orvel::testing::RecordingApp::create();
  auto window = app->add_window("wexo");
  struct Case {
    const char* arguments;
    const char* text;
  };
  // Empty arguments, `{}` and a differently cased `Params` all give the same missing-key text. A
  // present but unreadable `params` instead passes the record reader's own reason through, behind
  // the same prefix.
  const Case cases[] = {
      {"", "invalid args `params` for command `download_file`: command download_file missing required key params"},
      {"{}", "invalid args `params` for command `download_file`: command download_file missing required key params"},
      {R"({"Params":{"url":"u","filename":"f"}})",
       "invalid args `params` for command `download_file`: command download_file missing required key params"},
      {R"({"params":null})",
       "invalid args `params` for command `download_file`: invalid type: unit value, expected struct DownloadFileParams"},
      {R"({"params":{"url":"u"}})",
       "invalid args `params` for command `download_file`: missing field `filename`"},
  };
  for (const Case& c : cases) {
    auto call = downloads_test::make_call("download_file", c.arguments, window);
    auto record = tovlen::take_download_file_params("download_file", call);
    ASSERT_FALSE(record) << c.arguments;
    EXPECT_EQ(record.error().message, c.text) << c.arguments;
  }

  // Keys beside `params`, such as `app`, are ignored.
  auto good = downloads_test::make_call(
      "download_file", R"({"app":"ignored","params":{"url":"http://x/","filename":"f"}})", window);
  auto record = tovlen::take_download_file_params("download_file", good);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record.value().url, "http://x/");

  // The binary command wraps its errors the same way, with its own name in the prefix.
  auto binary = downloads_test::make_call("download_file_by_binary", R"({"params":{"filename":"f"}})", window);
  auto bytes = tovlen::take_binary_download_params("download_file_by_binary", binary);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message,
            "invalid args `params` for command `download_file_by_binary`: missing field `binary`");
}

}  // namespace
