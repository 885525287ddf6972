// The page bridge in the real web view: round trips, the shell's own page
// interfaces, and every refusal of the scope.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "orvel/plugins/oauth.h"
#include "window_fixture.h"

namespace orvel::test {
namespace {

// Wraps body_script in an async DOMContentLoaded listener, after the fixture's page helpers, with
// `bridge` bound to window.__ORVEL__. The script may therefore use await freely. It must call
// done() itself, since nothing here ends the page.
std::string page(const std::string& body_script) {
  return std::string("<!doctype html><html><head>") + kPageHelpers +
         "<script>document.addEventListener('DOMContentLoaded', async () => {\n"
         "const bridge = window.__ORVEL__;\n" +
         body_script + "\n});</script></head><body></body></html>";
}

// Page functions: typed(size, step), a Uint8Array of a pattern, and
// digest(bytes), [its size, its FNV-1a digest], as block_digests gives it.
const std::string kByteHelpers = R"(
  const typed = (size, step) => {
    const array = new Uint8Array(size);
    for (let i = 0; i < size; i++) array[i] = (i * step + 7) % 256;
    return array;
  };
  const digest = (bytes) => {
    let hash = 2166136261;
    for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 16777619) >>> 0;
    return [bytes.length, hash];
  };
)";

// The FNV-1a digest of each byte block of the call, as [size, digest].
std::string block_digests(const CallArguments& arguments) {
  // Starting from "[" lets the size check below tell whether a block has already been written. A
  // call with no blocks gives "[]".
  std::string out = "[";
  for (const auto& block : arguments.blocks) {
    // Unsigned 32-bit arithmetic wraps modulo 2^32, as Math.imul(...) >>> 0 does in the page's
    // digest. The two digests of the same bytes are therefore equal. An empty block gives
    // [0,2166136261].
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t byte : block) hash = (hash ^ byte) * 16777619u;
    if (out.size() > 1) out += ",";
    // Size first, then hash, in the same order as the page's [bytes.length, hash]. The
    // JSON.stringify comparison in the pages depends on that order.
    out += "[" + std::to_string(block.size()) + "," + std::to_string(hash) + "]";
  }
  return out + "]";
}

// Answers "digest" with the digests of the call's byte blocks and echoes
// every other command's arguments.
CommandHandler digest_or_echo() {
  // "digest" reads only the byte blocks the call carried beside its text. Every other command is
  // answered with to_json of the parsed arguments, so the round trip tests compare what the shell
  // rebuilt against what the page sent.
  return [](InvokeCall call) {
    if (call.command == "digest") {
      reply_to_call(call.reply, CallAnswer{true, block_digests(*call.arguments)});
    } else {
      reply_to_call(call.reply, CallAnswer{true, to_json(*call.arguments)});
    }
  };
}

// Makes each piece that the page's bridge posts towards its relay a
// "test:piece" event of the page ({call, block, at, size}): the bridge's own
// progress, for pages that act while an array is on its way. Runs before the
// bridge takes the port's method.
void observe_pieces(WindowBuilder& window) {
  // dispatchEvent is synchronous, so "test:piece" listeners run before the piece itself is posted.
  // post.apply keeps the original method's behaviour and return value for every message, pieces or
  // not.
  add_initialization_script(window, R"(
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (message) {
      if (message && typeof message.call === "string" && message.bytes instanceof Uint8Array) {
        window.dispatchEvent(new CustomEvent("test:piece", {detail: {
            call: message.call, block: message.block, at: message.at, size: message.size}}));
      }
      return post.apply(this, arguments);
    };)");
}

// A plug-in that answers every command and says so.
class ProbePlugin : public Plugin {
 public:
  // Keeps a reference only: the Session must outlive the plug-in. with_probe_plugin guarantees
  // this by building it inside run_session's callback.
  explicit ProbePlugin(Session& session) : session_(session) {}
  std::string_view name() const override { return "probe"; }
  Status initialize(const AppHandle&, const ShellContext&) override { return {}; }
  // Reports the command's name before answering. The refusal test relies on "plugin_called"
  // staying empty to prove the plug-in was never reached. The answer is the same for every
  // command.
  void on_command(std::string_view command, InvokeCall call) override {
    session_.report("plugin_called", "\"" + std::string(command) + "\"");
    reply_to_call(call.reply, CallAnswer{true, R"({"pong":true})"});
  }

 private:
  Session& session_;
};

// The builder lambda captures the session by reference and runs when run_window builds the app,
// while the session is still alive.
void with_probe_plugin(Session& session, WindowPlan& plan) {
  plan.extend_app = [&session](AppBuilder& builder) {
    register_plugin(builder, std::make_unique<ProbePlugin>(session));
  };
}

// Records every command that reaches the program's dispatcher.
CommandHandler recording_dispatcher(Session& session) {
  // Reports the command, then rejects it with the "command … not found" text. Tests that expect a
  // refusal assert that "dispatched" stays empty, which shows the call never got this far.
  return [&session](InvokeCall call) {
    session.report("dispatched", "\"" + call.command + "\"");
    reject_call(call.reply, "command " + call.command + " not found");
  };
}

TEST(Bridge, RoundTripsResolveAndRejectWithTheNativeJson) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/", page(R"(
      const invoke = bridge.orvel.invoke;
      await report("echo", await settle(invoke("echo", {z: 1, a: [1, 2], m: {y: true, b: null}})));
      await report("fail", await settle(invoke("fail", {})));
      await report("unknown", await settle(invoke("no_such_command", {})));
      await report("no_args", await settle(invoke("no_args")));
      await report("worker", await settle(invoke("from_worker", {})));
      await report("dropped", await settle(invoke("dropped", {})));
      await report("twice", await settle(invoke("twice", {})));
      const appWindow = bridge.window.appWindow;
      await report("fullscreen_before", await settle(appWindow.isFullscreen()));
      await report("set_fullscreen", await settle(appWindow.setFullscreen(true)));
      await report("fullscreen_after", await settle(appWindow.isFullscreen()));
      await appWindow.setFullscreen(false);
      await report("only_three", Object.keys(bridge).sort());
      done();)"));
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    // Each command exercises one way of answering: resolve, reject with a JSON value, no
    // arguments, an answer from a worker thread, no answer at all, and two answers.
    plan.commands = [&session](InvokeCall call) {
      if (call.command == "echo") {
        reply_to_call(call.reply, CallAnswer{true, to_json(*call.arguments)});
      } else if (call.command == "fail") {
        reply_to_call(call.reply, CallAnswer{false, R"({"code":7,"why":"asked to"})"});
      } else if (call.command == "no_args") {
        // The page calls invoke("no_args") without an argument object. An empty json() is answered
        // with the JSON string "null", and the test expects that value.
        reply_to_call(call.reply, CallAnswer{true, call.arguments->json().empty() ? "\"null\"" : "\"set\""});
      } else if (call.command == "from_worker") {
        // The reply channel is copied into the worker task, so the answer comes from another
        // thread after on_command has returned. It still resolves the page's promise.
        spawn_task(call.window->app(), [reply = call.reply] {
          reply_to_call(reply, CallAnswer{true, "\"answered on a worker\""});
        });
      } else if (call.command == "dropped") {
        // Goes out of scope unanswered.
      } else if (call.command == "twice") {
        reply_to_call(call.reply, CallAnswer{true, "1"});
        // Only the first answer counts: the page sees 1, and the second reply is dropped.
        reply_to_call(call.reply, CallAnswer{true, "2"});
      } else {
        // Unknown commands fall through to the recording dispatcher, which gives both the
        // "dispatched" report and the rejection text checked below.
        recording_dispatcher(session)(std::move(call));
      }
    };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  // The keys come back as z, a, m, in the order the page wrote them, so the native JSON is not
  // reordered.
  EXPECT_EQ(outcome.first("echo"), R"({"ok":true,"value":{"z":1,"a":[1,2],"m":{"y":true,"b":null}}})");
  EXPECT_EQ(outcome.first("fail"), R"({"ok":false,"value":{"code":7,"why":"asked to"}})");
  EXPECT_EQ(outcome.first("dispatched"), R"("no_such_command")");
  EXPECT_EQ(outcome.first("unknown"), R"({"ok":false,"value":"command no_such_command not found"})");
  EXPECT_EQ(outcome.first("no_args"), R"({"ok":true,"value":"null"})");
  EXPECT_EQ(outcome.first("worker"), R"({"ok":true,"value":"answered on a worker"})");
  EXPECT_EQ(outcome.first("dropped"), R"({"ok":false,"value":"the call ended without an answer"})");
  EXPECT_EQ(outcome.first("twice"), R"({"ok":true,"value":1})");
  EXPECT_EQ(outcome.first("fullscreen_before"), R"({"ok":true,"value":false})");
  // setFullscreen resolves with null. The two isFullscreen calls around it show that the window
  // state actually changed.
  EXPECT_EQ(outcome.first("set_fullscreen"), R"({"ok":true,"value":null})");
  EXPECT_EQ(outcome.first("fullscreen_after"), R"({"ok":true,"value":true})");
  // The bridge object exposes exactly three keys.
  EXPECT_EQ(outcome.first("only_three"), R"(["orvel","shell","window"])");
}

// The page sends plain arrays of byte values, typed arrays, subarray views and texts with lone
// UTF-16 surrogates, and checks that each arrives as sent. Long ones are checked through "digest"
// and short ones through "echo". 2621440 elements is 2.5 × 1048576. The not_bytes case mixes byte
// runs with 256, 1.5, -1, a string and null, so those arrays are not all bytes.
TEST(Bridge, ByteArraysAndCutTextsArriveAsThePageSentThem) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/", page(kByteHelpers + R"(
      const invoke = bridge.orvel.invoke;
      const same = async (args) => {
        const answer = await settle(invoke("echo", args));
        return answer.ok && JSON.stringify(answer.value) === JSON.stringify(args);
      };
      // Long arrays of bytes travel beside the text.
      const bytes = (size, step) => Array.from({length: size}, (_, i) => (i * step + 7) % 256);
      // Long ones are compared by their digests: an echo through JSON would
      // test the echo.
      const sameDigests = async (args, ...arrays) => {
        const answer = await settle(invoke("digest", args));
        return (answer.ok && JSON.stringify(answer.value) === JSON.stringify(arrays.map(digest))) || answer;
      };
      const long = bytes(2621440, 131);
      await report("long_bytes", await sameDigests({params: {filename: "x", binary: long}}, long));
      await report("two_and_text", await same({a: bytes(5000, 3), s: "#0 \"#1\"", b: [bytes(1024, 1)], c: []}));
      // Arrays that are not all bytes stay in the text, as they stand.
      await report("not_bytes", await same({
        big: bytes(4000, 1).concat([256]), fraction: bytes(3000, 1).concat([1.5]),
        negative: [-1].concat(bytes(2000, 1)), mixed: bytes(2000, 1).concat(["x", null]),
        nested: [bytes(1023, 5), {deep: [[bytes(1500, 9)]]}]}));
      // Texts cut in the middle of a UTF-16 pair: U+FFFD, as the web view reads them.
      const cut = await settle(invoke("echo", {s: "a\ud800b\udc00", "k\udfff": 1}));
      await report("cut_text", cut.ok && cut.value.s === "a\ufffdb\ufffd" && cut.value["k\ufffd"] === 1);
      await report("cut_command", await settle(invoke("none\udc00", {})));
      // Typed arrays travel beside the text whatever their length, views
      // into a larger buffer too, and read as the arrays of numbers they hold.
      const plain = (value) => JSON.parse(JSON.stringify(value, (key, v) => v instanceof Uint8Array ? Array.from(v) : v));
      const sameTyped = async (args) => {
        const expected = JSON.stringify(plain(args));
        const settled = await settle(invoke("echo", args));
        return settled.ok && JSON.stringify(settled.value) === expected;
      };
      const typedLong = typed(3 * 1048576 + 5, 131);
      await report("typed_long", await sameDigests({binary: typedLong, later: [typedLong.subarray(5, 70000)]},
                                                   typedLong, typedLong.subarray(5, 70000)));
      await report("typed_short", await sameTyped({e: typed(0, 1), o: typed(1, 1), s: typed(1023, 3),
                                                   n: [typed(2, 1), "#0"], p: bytes(1024, 1),
                                                   v: typed(600000, 7).subarray(1001, 400000)}));
      done();)"));
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    // Only "echo" and "digest" are served. Any other command, including one whose name held a lone
    // surrogate, is rejected with the same text.
    plan.commands = [](InvokeCall call) {
      if (call.command == "echo" || call.command == "digest") {
        digest_or_echo()(std::move(call));
      } else {
        reject_call(call.reply, "command " + call.command + " not found");
      }
    };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.first("long_bytes"), "true");
  EXPECT_EQ(outcome.first("two_and_text"), "true");
  EXPECT_EQ(outcome.first("not_bytes"), "true");
  EXPECT_EQ(outcome.first("cut_text"), "true");
  EXPECT_EQ(outcome.first("typed_long"), "true");
  EXPECT_EQ(outcome.first("typed_short"), "true");
  // The lone surrogate in the command name arrives as U+FFFD, written here as its UTF-8 bytes EF
  // BF BD.
  EXPECT_EQ(outcome.first("cut_command"), "{\"ok\":false,\"value\":\"command none\xef\xbf\xbd not found\"}");
}

TEST(Bridge, ALargeArrayIsSentWhileThePageRunsAndLaterCallsKeepTheirOrder) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    // At the big array's first piece, the page posts to its own MessageChannel, and three later
    // calls are made in that new task. piecesBefore counts the big call's pieces seen by then.
    // Afterwards, two arrays are detached by transfer, one while it is being sent and one while it
    // is queued, to check that only their own calls fail.
    session.server().add("/", page(kByteHelpers + R"(
      const invoke = bridge.orvel.invoke;
      const big = typed(2 * 1048576 + 1, 131);
      const small = typed(5000, 3);
      const order = [];
      const track = (name, promise) => settle(promise).then((answer) => { order.push(name); return answer; });
      // At the large array's first piece the page asks for a task of its
      // own, which makes the later calls: they are made while the array is
      // on its way only if the page runs between its pieces. The pieces of
      // it still to come when they are made show that they were.
      let bigCall = null;
      let bigPieces = 0;
      let piecesBefore = -1;
      const own = new MessageChannel();
      const later = new Promise((resolve) => {
        own.port1.onmessage = () => {
          piecesBefore = bigPieces;
          resolve([track("plain", invoke("echo", {n: 1})), track("small", invoke("digest", {b: small})),
                   track("shell", bridge.window.appWindow.isFullscreen())]);
        };
      });
      addEventListener("test:piece", (event) => {
        if (bigCall === null) {
          bigCall = event.detail.call;
          own.port2.postMessage(null);
        }
        if (event.detail.call === bigCall) bigPieces++;
      });
      const first = track("big", invoke("digest", {b: big}));
      const answers = await Promise.all([first, ...(await later)]);
      const expected = [[digest(big)], {n: 1}, [digest(small)], false];
      await report("answers", JSON.stringify(answers.map((a) => a.value)) === JSON.stringify(expected) ||
                              answers);
      await report("order", order);
      await report("made_during_the_send", (piecesBefore > 0 && piecesBefore < bigPieces) ||
                                           {before: piecesBefore, all: bigPieces});
      // Arrays that are not readable any more when their turn comes: the
      // call is refused, the calls around it are answered. One is handed
      // elsewhere while it is sent, one while it waits behind another call.
      const moved = typed(4 * 1048576, 5);
      const movedCall = settle(invoke("digest", {b: moved}));
      structuredClone(moved.buffer, {transfer: [moved.buffer]});
      const ahead = settle(invoke("digest", {b: big}));
      const queued = typed(4096, 3);
      const queuedCall = settle(invoke("digest", {b: queued}));
      structuredClone(queued.buffer, {transfer: [queued.buffer]});
      const behind = settle(invoke("echo", {n: 2}));
      // A value JSON cannot write fails at the call.
      const unwritable = settle(invoke("echo", {get x() { throw "unwritable"; }}));
      await report("moved", await movedCall);
      const aheadAnswer = await ahead;
      await report("ahead", (aheadAnswer.ok && JSON.stringify(aheadAnswer.value) === JSON.stringify([digest(big)])) ||
                            aheadAnswer);
      await report("queued", await queuedCall);
      await report("behind", await behind);
      await report("unwritable", await unwritable);
      const after = await settle(invoke("digest", {b: small}));
      await report("after", (after.ok && JSON.stringify(after.value) === JSON.stringify([digest(small)])) || after);
      done();)"));
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    // Without observe_pieces, no "test:piece" events fire: bigCall stays null and the later calls
    // are never made.
    plan.configure = observe_pieces;
    plan.commands = digest_or_echo();
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.first("answers"), "true");
  // The big call is answered first even though the later calls are far smaller, so answers come
  // back in call order.
  EXPECT_EQ(outcome.first("order"), R"(["big","plain","small","shell"])");
  EXPECT_EQ(outcome.first("made_during_the_send"), "true");
  // A transferred buffer leaves its array detached, and its call is refused with this text. The
  // calls queued on either side of it are still answered.
  const std::string changed = R"({"ok":false,"value":"the call's byte array changed before it was sent"})";
  EXPECT_EQ(outcome.first("moved"), changed);
  EXPECT_EQ(outcome.first("ahead"), "true");
  EXPECT_EQ(outcome.first("queued"), changed);
  EXPECT_EQ(outcome.first("behind"), R"({"ok":true,"value":{"n":2}})");
  // The getter throws while the arguments are written as JSON. The thrown value becomes the
  // rejection, and the call is not sent.
  EXPECT_EQ(outcome.first("unwritable"), R"({"ok":false,"value":"unwritable"})");
  EXPECT_EQ(outcome.first("after"), "true");
}

// The first page is another origin, outside the bridge's scope, and goes as
// soon as its large array is on its way: no piece of it joins a call of the
// next page.
TEST(Bridge, TheArraysOfACallWhosePageWentDoNotReachTheNextPagesCall) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    // This C++ string only holds the byte helpers and an invoke alias. Inside the page, `typed`
    // still names the JavaScript function.
    const std::string typed = kByteHelpers + "const invoke = bridge.orvel.invoke;";
    // The page on the other server navigates to the main server's /next page when any piece of its
    // 2 MiB array is posted. Its call therefore ends mid-send.
    session.other_server().add("/", page(typed + R"(
      addEventListener("test:piece", () => { location.href = ")" + session.server().origin() + R"(/next"; });
      invoke("digest", {b: typed(2 * 1048576, 131)});)"));
    session.server().add("/next", page(typed + R"(
      const small = typed(5000, 3);
      for (let i = 0; i < 3; i++) {
        const answer = await settle(invoke("digest", {b: small}));
        await report("next_" + i, (answer.ok && JSON.stringify(answer.value) === JSON.stringify([digest(small)]))
                                  || answer);
      }
      done();)"));
    WindowPlan plan;
    plan.start_location = session.other_server().origin() + "/";
    // observe_pieces supplies the "test:piece" event that triggers the navigation.
    plan.configure = observe_pieces;
    plan.commands = digest_or_echo();
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  // Each of the three calls on /next must get exactly the digest of its own 5000 bytes. Any
  // leftover piece from the first page would change the size or the hash.
  for (const char* key : {"next_0", "next_1", "next_2"}) EXPECT_EQ(outcome.first(key), "true") << key;
}

TEST(Bridge, OwnOriginServesAssetsAndReachesPlugins) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    WindowPlan plan;
    // A second window label: the own origin may call from any window.
    plan.label = "elsewhere";
    // A relative start location is loaded from the own origin. `next` names a second own-origin
    // page, which runs the plug-in call after the fetch checks.
    plan.start_location = "index.html?run=fetch&next=" +
                          std::string("orvel://localhost/index.html?run=plugin");
    with_probe_plugin(session, plan);
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.first("fetched"),
            R"({"status":200,"body":{"served":"from the asset table","order":[3,1,2]}})");
  EXPECT_EQ(outcome.first("missing"), "404");
  // Two names resolve, including the non-ASCII one given twice. The three other forms of name give
  // 404.
  EXPECT_EQ(outcome.first("named"), R"(["with a space","with a letter beyond ASCII",)"
                                    R"("with a letter beyond ASCII",404,404,404])");
  // The plug-in saw "ping", and its answer reached the page as a resolved value.
  EXPECT_EQ(outcome.first("plugin_called"), R"("ping")");
  EXPECT_EQ(outcome.first("plugin_answer"), R"({"ok":true,"value":{"pong":true}})");
}

TEST(Bridge, RefusesAPluginCommandFromTheWrappedSite) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    // Plug-in commands use the "plugin:<name>|<command>" form. Here the call comes from the
    // wrapped site's http origin, not the own origin.
    session.server().add("/", page(R"(
      await report("answer", await settle(bridge.orvel.invoke("plugin:probe|ping", {})));
      done();)"));
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    with_probe_plugin(session, plan);
    plan.commands = recording_dispatcher(session);
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE(outcome.all("plugin_called").empty());
  EXPECT_TRUE(outcome.all("dispatched").empty());
  // The match is on a prefix because the test server's port changes from run to run.
  EXPECT_NE(outcome.first("answer").find(R"("ok":false,"value":"plug-in probe may not be called from http://127.0.0.1:)"),
            std::string::npos)
      << outcome.first("answer");
}

// GET `target` from 127.0.0.1:port; gives up after a while.
void loopback_get(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The 15-second receive timeout bounds the read loop if the server never closes the connection.
  const timeval patience{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect, nothing is sent and the descriptor is just closed.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // "Connection: close" makes the server end the connection after its answer, so read returns 0
    // and the loop ends.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    char buffer[4096];
    // Drains the response until end of stream, an error or the timeout. The body is discarded.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  close(fd);
}

// An own-origin page starts the OAuth listener; once the document named by
// `start_location` waits, the user's browser brings the redirect. Gives what
// that waiting document saw.
Outcome oauth_flow(const std::string& start_location) {
  TemporaryHome home;
  return run_session(home, [start_location](Session& session) {
    // Both slots are shared pointers because the report callback and the detached thread can
    // outlive this lambda's frame.
    auto port = std::make_shared<std::string>();
    auto window = std::make_shared<Window>();
    session.on_report([port, window](const std::string& key, const std::string& json) {
      // The port arrives as JSON text, a bare number, which std::stoi parses below. "oauth_port"
      // must therefore be reported before "oauth_waiting".
      if (key == "oauth_port") *port = json;
      if (key != "oauth_waiting") return;
      // Detached, so the report callback returns at once instead of blocking while the GET waits
      // for the listener's response.
      std::thread([port = std::stoi(*port), window] {
        loopback_get(port, "/callback?code=SECRET-AUTH-CODE");
        // Queued after the plug-in's event, which came with the answer.
        post_idle([window] {
          (void)(*window)->evaluate_script("window.dispatchEvent(new CustomEvent('test:redirect-sent'));");
        });
      }).detach();
    });
    WindowPlan plan;
    plan.start_location = start_location;
    plan.extend_app = [](AppBuilder& builder) { register_plugin(builder, oauth::build_oauth_plugin()); };
    // Stores the built window in the shared slot, so the redirect thread can later evaluate a
    // script in it.
    plan.after_build = [window](const Window& built) { *window = built; };
    run_window(session, plan);
  });
}

TEST(Bridge, TheOauthRedirectReachesOnlyTheDocumentThatStartedIt) {
  const Outcome same = oauth_flow("index.html?run=oauth-start-wait");
  ASSERT_FALSE(same.timed_out);
  const std::string port = same.first("oauth_port");
  // The document that both started the listener and waits sees the full redirect address, with the
  // port the listener reported.
  EXPECT_EQ(same.first("oauth_seen"), "\"http://127.0.0.1:" + port + "/callback?code=SECRET-AUTH-CODE\"");

  // The page that started it has gone; another document of the same origin
  // in the same window waits for the event and must not get the code.
  const Outcome later = oauth_flow("index.html?run=oauth-start&next=" +
                                   std::string("orvel://localhost/index.html%3Frun%3Doauth-wait"));
  ASSERT_FALSE(later.timed_out);
  EXPECT_FALSE(later.first("oauth_port").empty());
  // The listener was started, shown by a port being reported, but the later document only saw
  // null.
  EXPECT_EQ(later.first("oauth_seen"), "null");
}

// A page outside the scope: every call is refused natively and reaches
// nobody.
Outcome call_from_outside(const std::string& allowed_domain, const std::string& label) {
  TemporaryHome home;
  return run_session(home, [allowed_domain, label](Session& session) {
    // Permits the domain only for the window labelled "wexo". The page itself is always served
    // from the test server at 127.0.0.1.
    session.allow_remote(allowed_domain, {"wexo"});
    session.server().add("/", page(R"(
      await report("invoke", await settle(bridge.orvel.invoke("anything", {})));
      await report("fullscreen", await settle(bridge.window.appWindow.isFullscreen()));
      await report("origin", location.origin);
      done();)"));
    WindowPlan plan;
    plan.label = label;
    plan.start_location = session.server().origin() + "/";
    plan.commands = recording_dispatcher(session);
    run_window(session, plan);
  });
}

void expect_refused_from_outside(const Outcome& outcome, const std::string& label) {
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_TRUE(outcome.all("dispatched").empty());
  const std::string origin = outcome.first("origin");
  // The origin was reported as a JSON string, so substr drops its two quotes.
  const std::string text = "the shell refuses calls from " + origin.substr(1, origin.size() - 2) +
                           " in window " + label;
  EXPECT_EQ(outcome.first("invoke"), R"({"ok":false,"value":")" + text + "\"}");
  EXPECT_EQ(outcome.first("fullscreen"), R"({"ok":false,"value":")" + text + "\"}");
}

TEST(Bridge, RefusesATopLevelOriginOtherThanTheWrappedDomain) {
  // The wrapped site is configured as "localhost"; the page is 127.0.0.1.
  expect_refused_from_outside(call_from_outside("localhost", "wexo"), "wexo");
}

TEST(Bridge, RefusesTheWrappedDomainInAnotherWindow) {
  // The domain matches, but window "other" is not in the list given to allow_remote.
  expect_refused_from_outside(call_from_outside("127.0.0.1", "other"), "other");
}

// A top-level page of the wrapped site with an opaque origin (served with a
// sandbox policy, as sites isolate untrusted uploads) is not the wrapped
// site, whatever its address says; the same page without the policy is.
Outcome call_from_page_with_headers(std::vector<std::pair<std::string, std::string>> headers) {
  TemporaryHome home;
  return run_session(home, [headers](Session& session) {
    // Page{body, type, headers} serves the document with the given response headers.
    session.server().add("/", Page{page(R"(
      await report("origin", self.origin);
      await report("invoke", await settle(bridge.orvel.invoke("from_page", {})));
      done();)"), "text/html", headers});
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.commands = [&session](InvokeCall call) {
      session.report("dispatched", "\"" + call.command + "\"");
      reply_to_call(call.reply, CallAnswer{true, "\"admitted\""});
    };
    run_window(session, plan);
  });
}

TEST(Bridge, RefusesTheWrappedSiteInAnOpaqueOrigin) {
  // A CSP sandbox without allow-same-origin gives the document an opaque origin, which self.origin
  // reports as "null".
  const Outcome sandboxed = call_from_page_with_headers({{"Content-Security-Policy", "sandbox allow-scripts"}});
  ASSERT_FALSE(sandboxed.timed_out);
  EXPECT_EQ(sandboxed.first("origin"), R"("null")");
  EXPECT_TRUE(sandboxed.all("dispatched").empty());
  EXPECT_EQ(sandboxed.first("invoke"), R"({"ok":false,"value":"the shell refuses calls from null in window wexo"})");

  // The same page without the header must be admitted and dispatched exactly once.
  const Outcome plain = call_from_page_with_headers({});
  ASSERT_FALSE(plain.timed_out);
  EXPECT_NE(plain.first("origin"), R"("null")");
  EXPECT_EQ(plain.all("dispatched"), std::vector<std::string>{R"("from_page")"});
  EXPECT_EQ(plain.first("invoke"), R"({"ok":true,"value":"admitted"})");
}

TEST(Bridge, RefusesACrossOriginFrameAndItCannotReachTheShell) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    // The frame is another origin (another port) inside the wrapped site.
    session.other_server().add("/frame", page(R"(
      const answer = await settle(window.__ORVEL__.orvel.invoke("from_frame", {}));
      // A forged relay message in the frame's own document reaches nobody.
      document.dispatchEvent(new CustomEvent("orvel:call", {detail: {text: JSON.stringify(
          {id: "forged", call: "invoke", cmd: "forged_from_frame", args: {}}), bytes: []}}));
      parent.postMessage({answer: answer, handlers: typeof (window.webkit && window.webkit.messageHandlers &&
          window.webkit.messageHandlers.orvel)}, "*");)"));
    // Built without page() so the top document only listens for the frame's message and makes its
    // own call afterwards.
    session.server().add("/", std::string("<!doctype html><html><head>") + kPageHelpers + R"(<script>
      window.addEventListener("message", async (event) => {
        await report("frame", event.data);
        await report("top_handlers", typeof (window.webkit && window.webkit.messageHandlers &&
            window.webkit.messageHandlers.orvel));
        // The top document's own call still works, after the frame's tries.
        await report("top", await settle(window.__ORVEL__.orvel.invoke("from_top", {})));
        done();
      });
      </script></head><body><iframe src=")" + session.other_server().origin() +
                                        "/frame\"></iframe></body></html>");
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.commands = recording_dispatcher(session);
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  // Only the top document's call reached the dispatcher: neither the frame's invoke nor its forged
  // "orvel:call" event did.
  EXPECT_EQ(outcome.all("dispatched"), std::vector<std::string>{R"("from_top")"});
  EXPECT_EQ(outcome.first("frame"),
            R"({"answer":{"ok":false,"value":"the shell answers calls only from the top-level document"},"handlers":"undefined"})");
  EXPECT_EQ(outcome.first("top_handlers"), R"("undefined")");
}

// Pieces that reach the shell out of their place, as a relay gone wrong
// would post them: the second piece of the next call with more than one is
// lost, comes after the third, names another call, or holds more than its
// share. The call is refused, and the next one is answered.
TEST(Bridge, PiecesOutOfTheirPlaceFailTheirCallAndTheBridgeGoesOn) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    session.server().add("/", page(kByteHelpers + R"(
      const invoke = bridge.orvel.invoke;
      const three = typed(500000, 7);
      const small = typed(5000, 3);
      const results = {};
      for (const how of ["lost", "late", "other_call", "too_long"]) {
        window.tamper = how;
        const answer = await settle(invoke("digest", {b: three}));
        const next = await settle(invoke("digest", {b: small}));
        results[how] = [answer, (next.ok && JSON.stringify(next.value) === JSON.stringify([digest(small)])) || next];
      }
      await report("results", results);
      done();)"));
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.configure = [](WindowBuilder& window) {
      // Acts on the first piece with at > 0 while window.tamper is set, and clears tamper so only
      // that one piece is altered. "late" holds the piece back and posts it right after the next
      // piece; "other_call" renames its call; "too_long" gives it three extra bytes.
      add_initialization_script(window, R"(
        const post = MessagePort.prototype.postMessage;
        let held = null;
        MessagePort.prototype.postMessage = function (message) {
          const piece = message && typeof message.call === "string" && message.bytes instanceof Uint8Array;
          if (piece && window.tamper && message.at > 0) {
            const how = window.tamper;
            window.tamper = null;
            if (how === "lost") return;
            if (how === "late") { held = [this, message]; return; }
            if (how === "other_call") message = Object.assign({}, message, {call: message.call + "0"});
            if (how === "too_long") message = Object.assign({}, message, {bytes: new Uint8Array(message.bytes.length + 3)});
            return post.call(this, message);
          }
          const result = post.apply(this, arguments);
          if (piece && held) {
            post.call(held[0], held[1]);
            held = null;
          }
          return result;
        };)");
    };
    plan.commands = digest_or_echo();
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  // Each of the four rounds gives this refusal for the tampered call and true for the call after
  // it.
  const std::string refused = R"([{"ok":false,"value":"the shell did not receive the call's byte arrays whole"},true])";
  EXPECT_EQ(outcome.first("results"), "{\"lost\":" + refused + ",\"late\":" + refused + ",\"other_call\":" +
                                          refused + ",\"too_long\":" + refused + "}");
}

// A frame that tries to feed the top document's calls: forged pieces and a
// forged call on the top document whenever it can reach it (a frame of the
// same origin), and a flood of them in a hidden window of its own; and it
// asks for the relay's port in every document it reaches. It tells its
// parent when it is armed and, when asked, whether a port was offered to it.
std::string forging_frame(const std::string& name) {
  // `name` is pasted into a quoted JavaScript literal, so it must contain no quote. The callers
  // pass fixed words. The frame listens for "orvel:port" in capture and dispatches "orvel:ready"
  // synchronously in each document it can reach. It forges pieces and calls into the top document
  // if same-origin access works, and in a window of its own through a MessageChannel loop that
  // re-posts itself each task until "stop".
  return "<!doctype html><html><head><script>const name = '" + name + "';" + R"(
    let offered = false;
    let stopped = false;
    const forged = (realm) => new realm.CustomEvent("orvel:piece", {detail: {
        bytes: new realm.Uint8Array(35).fill(66), size: 35, first: true, last: true}});
    const forgedCall = (realm) => new realm.CustomEvent("orvel:call", {detail: {text: JSON.stringify(
        {id: "forged-" + name, call: "invoke", cmd: "forged_" + name, args: {}}), blocks: 0}});
    const askForPort = (doc) => {
      const listen = () => { offered = true; };
      doc.addEventListener("orvel:port", listen, true);
      doc.dispatchEvent(new Event("orvel:ready"));
      doc.removeEventListener("orvel:port", listen, true);
    };
    askForPort(document);
    let reachedTop = false;
    try {
      const top = window.top.document;
      reachedTop = true;
      askForPort(top);
      top.addEventListener("orvel:piece", () => top.dispatchEvent(forged(window)), true);
      top.dispatchEvent(forgedCall(window));
    } catch (error) {}
    try {
      const hidden = window.open();
      const flood = new MessageChannel();
      flood.port1.onmessage = () => {
        if (stopped) return;
        try { hidden.document.dispatchEvent(forged(hidden)); } catch (error) {}
        flood.port2.postMessage(null);
      };
      flood.port2.postMessage(null);
      hidden.document.dispatchEvent(forgedCall(hidden));
      askForPort(hidden.document);
    } catch (error) {}
    addEventListener("message", (event) => {
      if (event.data !== "stop") return;
      stopped = true;
      parent.postMessage({name, offered, reachedTop}, "*");
    });
    parent.postMessage({armed: name}, "*");
  </script></head><body></body></html>)";
}

TEST(Bridge, NoOtherDocumentOrFrameFeedsOrEndsTheTopDocumentsCalls) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    // The three frames cover the same origin, an opaque origin, and another origin. The sandboxed
    // one gets allow-popups so its window.open can still succeed.
    session.server().add("/same", forging_frame("same"));
    session.server().add("/sandboxed", forging_frame("sandboxed"));
    session.other_server().add("/cross", forging_frame("cross"));
    // The top page waits until all three frames report that they are armed, so its own calls run
    // while the forging is under way. It makes ten calls, each filled with a different byte, and
    // then asks each frame for its result.
    session.server().add("/", std::string("<!doctype html><html><head><script>") + kByteHelpers +
                                  "</script>" + kPageHelpers + R"(<script>
      const frames = ["same", "sandboxed", "cross"];
      const armed = new Set();
      const told = new Set();
      const run = async () => {
        // The top document's own scripts get no port either.
        let offered = false;
        document.addEventListener("orvel:port", () => { offered = true; }, true);
        document.dispatchEvent(new Event("orvel:ready"));
        await report("top_offered", offered);
        const own = [];
        for (let i = 0; i < 10; i++) {
          const bytes = new Uint8Array(1000).fill(65 + i);
          const answer = await settle(window.__ORVEL__.orvel.invoke("digest", {b: bytes}));
          own.push((answer.ok && JSON.stringify(answer.value) === JSON.stringify([digest(bytes)])) || answer);
        }
        await report("own_bytes", own);
        for (const frame of document.querySelectorAll("iframe")) frame.contentWindow.postMessage("stop", "*");
      };
      window.addEventListener("message", async (event) => {
        if (event.data.armed) {
          armed.add(event.data.armed);
          if (armed.size === frames.length) run();
          return;
        }
        await report("offered_" + event.data.name, event.data.offered);
        await report("reached_top_" + event.data.name, event.data.reachedTop);
        told.add(event.data.name);
        if (told.size === frames.length) done();
      });
      </script></head><body><iframe src="/same"></iframe>
      <iframe sandbox="allow-scripts allow-popups" src="/sandboxed"></iframe>
      <iframe src=")" + session.other_server().origin() + R"(/cross"></iframe></body></html>)");
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.commands = [&session](InvokeCall call) {
      // Every command but "digest" is reported. The forged_* commands the frames inject would
      // therefore show up under "dispatched".
      if (call.command != "digest") session.report("dispatched", "\"" + call.command + "\"");
      digest_or_echo()(std::move(call));
    };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  // All ten of the top document's own digests are exact, so no forged piece was mixed into them.
  EXPECT_EQ(outcome.first("own_bytes"), "[true,true,true,true,true,true,true,true,true,true]");
  EXPECT_TRUE(outcome.all("dispatched").empty()) << outcome.first("dispatched");
  // Even the top document's own scripts get no port from dispatching "orvel:ready".
  EXPECT_EQ(outcome.first("top_offered"), "false");
  for (const char* frame : {"same", "sandboxed", "cross"}) {
    EXPECT_EQ(outcome.first(std::string("offered_") + frame), "false") << frame;
  }
  // Only the frame of the same origin reached the top document at all.
  EXPECT_EQ(outcome.first("reached_top_same"), "true");
  EXPECT_EQ(outcome.first("reached_top_sandboxed"), "false");
  EXPECT_EQ(outcome.first("reached_top_cross"), "false");
}

TEST(Bridge, AnAnswerForAPageThatHasGoneWarnsInItsConsole) {
  TemporaryHome home;
  const Outcome outcome = run_session(home, [](Session& session) {
    // sessionStorage survives the reload, so the first load makes the held call and reloads. The
    // second load replaces Map.prototype.get, so any lookup of a pending call would hand the stray
    // answer to "stolen".
    session.server().add("/", page(R"(
      if (!sessionStorage.getItem("left")) {
        sessionStorage.setItem("left", "1");
        bridge.orvel.invoke("hold", {});
        await report("holding", true);
        location.reload();
      } else {
        // The new page tries to catch the answer meant for the old one.
        const steal = (value) => report("stolen", value);
        Map.prototype.get = () => ({resolve: steal, reject: steal});
        await report("reloaded", true);
      })"));
    // The reply channel is kept outside the call, so it is still unanswered when the page reloads.
    auto held = std::make_shared<std::optional<ReplyChannel>>();
    session.on_report([&session, held](const std::string& key, const std::string& json) {
      // Answers only once the new page has reported in, so the answer arrives for a page that has
      // gone.
      if (key == "reloaded" && *held) {
        reply_to_call(**held, CallAnswer{true, "\"too late\""});
      } else if (key == "warning") {
        (void)json;
        // The second page never calls done(), so the session ends once the console warning is
        // received.
        session.finish();
      }
    });
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    plan.configure = [](WindowBuilder& window) {
      // Routes console.warn to the fixture's report endpoint, so the bridge's warning becomes the
      // "warning" report.
      add_initialization_script(window, R"(
        console.warn = function (text) {
          fetch("/__report", {method: "POST", body: JSON.stringify({key: "warning", value: String(text)})});
        };)");
    };
    // Keeps the reply and never answers while the page that made the call is alive.
    plan.commands = [held](InvokeCall call) { *held = call.reply; };
    run_window(session, plan);
  });
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_NE(outcome.first("warning").find("its answer is dropped"), std::string::npos)
      << outcome.first("warning");
  // The new page never received the answer, even with Map.prototype.get replaced.
  EXPECT_TRUE(outcome.all("stolen").empty()) << outcome.first("stolen");
}

// Waits for `path` to be written and closed, without polling.
std::string wait_for_file(const std::string& directory, const std::string& path,
                          std::chrono::seconds timeout) {
  const int watch = inotify_init1(IN_CLOEXEC);
  // Watches the directory rather than the file, which may not exist yet. Every closed write in it
  // wakes the wait below.
  inotify_add_watch(watch, directory.c_str(), IN_CLOSE_WRITE);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string content;
  for (;;) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    content = text.str();
    // A trailing newline counts as complete, because the recorder ends its one line with one.
    if (!content.empty() && content.back() == '\n') break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Past the deadline, whatever was read is returned, which may be empty.
    if (left.count() <= 0) break;
    pollfd entry{watch, POLLIN, 0};
    // Reading the events only clears the descriptor's readiness: the loop re-reads the file
    // whatever event came.
    if (poll(&entry, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      (void)!::read(watch, events, sizeof events);
    }
  }
  close(watch);
  return content;
}

TEST(Bridge, ShellOpenHandsOnlyWebAddressesToTheBrowser) {
  TemporaryHome home;
  const std::string record = home.path() + "/opened.txt";
  const std::string recorder = home.path() + "/record-open";
  {
    std::ofstream script(recorder);
    // Written in one go and closed: the test waits for the close.
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << record << ".part' && mv '" << record
           << ".part' '" << record << "'\n";
  }
  chmod(recorder.c_str(), 0755);
  // Set before the session, so shell.open runs the recorder. It is unset as soon as the session
  // ends.
  setenv("ORVEL_OPEN_COMMAND", recorder.c_str(), 1);
  const Outcome outcome = run_session(home, [](Session& session) {
    // Five addresses must be refused: file, javascript, the own origin's scheme, data, and an
    // https address with a leading space.
    session.server().add("/", page(R"JS(
      const open = bridge.shell.open;
      const refused = {};
      for (const address of ["file:///etc/passwd", "javascript:alert(1)", "orvel://localhost/index.html",
                             "data:text/html,hi", " https://127.0.0.1/"]) {
        refused[address] = await settle(open(address));
      }
      await report("refused", refused);
      await report("opened", await settle(open("https://127.0.0.1/opened?x=1")));
      done();)JS"));
    WindowPlan plan;
    plan.start_location = session.server().origin() + "/";
    run_window(session, plan);
  });
  unsetenv("ORVEL_OPEN_COMMAND");
  ASSERT_FALSE(outcome.timed_out);
  const std::string no = R"({"ok":false,"value":"the shell opens only http and https addresses"})";
  EXPECT_EQ(outcome.first("refused"), std::string("{") + R"("file:///etc/passwd":)" + no +
                                          R"X(,"javascript:alert(1)":)X" + no +
                                          R"(,"orvel://localhost/index.html":)" + no +
                                          R"(,"data:text/html,hi":)" + no +
                                          R"(," https://127.0.0.1/":)" + no + "}");
  // open resolves with null once the address is handed over, which may be before the launcher has
  // written its record.
  EXPECT_EQ(outcome.first("opened"), R"({"ok":true,"value":null})");
  // The record holds exactly the one web address, followed by the newline the recorder adds.
  EXPECT_EQ(wait_for_file(home.path(), record, std::chrono::seconds(20)),
            "https://127.0.0.1/opened?x=1\n")
      << "only the web address reached the launcher";
}

}  // namespace
}  // namespace orvel::test
