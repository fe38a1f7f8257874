// The named pipe under wine: clients of the test codec served over real pipe instances, the
// security descriptor as granted and as an instance reads it back, the second-server rule, and
// a client that leaves before its connection completes. (Wine enforces neither the descriptor
// nor the first-instance flag, so those are checked apart from it.)
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "apps/server/ipc/internal/pipe_security.h"
#include "apps/server/ipc/pipe_server.h"
#include "kestrune/base/internal/wide.h"
#include "kestrune/base/log.h"
#include "tests/server/ipc/fake_main_loop.h"
#include "tests/support/pipe_test_codec.h"

namespace kestrune::server {
namespace {

using test_support::eventually;
using test_support::FakeMainLoop;
using ::testing::HasSubstr;
using ::testing::Not;

// The process id keeps apart test programs running at the same time, the counter keeps apart the
// tests of one program. In process 1234 the first two names end in 1234-0 and 1234-1, so no test
// meets a pipe left by an earlier one.
std::string unique_pipe_name() {
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\kestrune-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// The client end of a pipe as a blocking byte stream. It owns its handle, so destroying the object
// is how a test disconnects, and the tests rely on that moment being exact.
class PipeClient final : public ByteStream {
public:
  // Connects, waiting for a free instance until the deadline.
  static std::unique_ptr<PipeClient> connect(const std::string& name) {
    const std::wstring wide = base::internal::widen(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A server may have no free instance for a moment after a client takes one, so a busy pipe is
    // tried again, with waits of at most 50 ms, until ten seconds have passed.
    while (std::chrono::steady_clock::now() < deadline) {
      HANDLE pipe = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) {
        return std::unique_ptr<PipeClient>(new PipeClient(pipe));
      }
      // Only a busy pipe is worth waiting for. A name that does not exist gives null at once, so
      // the server or listener must be up before connect is called.
      if (::GetLastError() != ERROR_PIPE_BUSY) {
        return nullptr;
      }
      ::WaitNamedPipeW(wide.c_str(), 50);
    }
    return nullptr;
  }
  ~PipeClient() override { ::CloseHandle(pipe_); }
  HANDLE handle() const { return pipe_; }

  std::expected<std::size_t, IoError> read(std::span<std::byte> buffer) override {
    DWORD got = 0;
    // Every failure becomes BrokenPipe, whatever the system error was. The null last argument
    // makes the call block, which suits a handle opened without the overlapped flag.
    if (!::ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return std::unexpected(IoError{IoErrorKind::BrokenPipe, "read failed"});
    }
    return got;
  }
  std::expected<std::size_t, IoError> write(std::span<const std::byte> bytes) override {
    DWORD put = 0;
    if (!::WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr)) {
      return std::unexpected(IoError{IoErrorKind::BrokenPipe, "write failed"});
    }
    return put;
  }

private:
  explicit PipeClient(HANDLE pipe) : pipe_(pipe) {}
  HANDLE pipe_;
};

// Puts the session number of the request into the notice, so a reply that reaches the wrong
// connection is visible in the text: a request for session 2 is answered with "session 2".
FakeMainLoop::Answer echo_session() {
  return [](const ClientMessage& request) -> std::optional<ServerMessage> {
    Frame frame;
    frame.notice = "session " + std::to_string(request.session().value);
    return ServerMessage{ServerMessage::Update{request.session(), std::move(frame)}};
  };
}

// One request and its reply, blocking until the reply is in. Failures come back as text instead of
// assertions, so a caller on another thread can collect them and the final comparison shows what
// went wrong.
std::string ask(ByteStream& client, std::uint64_t session) {
  if (!test_support::send_request(client, ClientMessage{ClientMessage::Poll{SessionId{session}}})) {
    return "send failed";
  }
  auto reply = test_support::receive_reply(client);
  if (!reply) {
    return "error: " + reply.error();
  }
  const auto* update = std::get_if<ServerMessage::Update>(&reply->kind);
  return update && update->frame.notice ? *update->frame.notice : "not an update";
}

// Converts only the DACL, so the integrity label never appears in this text and has to be checked
// from the system ACL. The converter allocates the text, which is released with LocalFree once it
// is copied.
std::string descriptor_sddl(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return "conversion failed";
  }
  std::string sddl = base::internal::narrow(text);
  ::LocalFree(text);
  return sddl;
}

// Parses the granted text into a binary descriptor, counts its entries, and converts it back for
// the text checks. Working on the parsed form proves that Windows accepts the text and understands
// it as meant.
TEST(PipeSecurityTest, AdmitsOnlyTheUserTheSystemAndAppContainers) {
  auto sddl = internal::pipe_security_sddl();
  ASSERT_TRUE(sddl) << sddl.error();
  EXPECT_THAT(*sddl, Not(HasSubstr(";WD)"))); // never Everyone

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      base::internal::widen(*sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  const std::string back = descriptor_sddl(descriptor);

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  // A DACL that is present but null grants everyone full access, so presence alone would not be
  // enough.
  ASSERT_TRUE(present && dacl != nullptr);
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(::GetAclInformation(dacl, &size, sizeof size, AclSizeInformation));
  // Four entries are matched by text further down: the system, the user and two app container
  // groups. The count leaves no room for a fifth that those matches would miss.
  EXPECT_EQ(size.AceCount, 4u);

  // The low integrity label with no-write-up, in the system ACL.
  PACL sacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
  ASSERT_TRUE(present && sacl != nullptr);
  ACE_HEADER* ace = nullptr;
  ASSERT_TRUE(::GetAce(sacl, 0, reinterpret_cast<void**>(&ace)));
  ASSERT_EQ(ace->AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
  auto* label = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
  // No-write-up stops processes below the label's level from writing. With the label at low, a low
  // integrity client is not below it and can still open the pipe for writing.
  EXPECT_EQ(label->Mask, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
  wchar_t* label_sid = nullptr;
  // SidStart is the first word of a SID stored inside the entry itself, so its address is the
  // address of the SID.
  ASSERT_TRUE(::ConvertSidToStringSidW(&label->SidStart, &label_sid));
  EXPECT_EQ(base::internal::narrow(label_sid), "S-1-16-4096");
  ::LocalFree(label_sid);
  ::LocalFree(descriptor);

  // The current user's SID, to find its entry.
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  // Holds the TOKEN_USER and, behind it, the SID that its pointer refers to, so it must stay alive
  // until the SID is converted. A SID takes at most 68 bytes, which leaves ample room in 256.
  char buffer[256];
  DWORD length = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length));
  ::CloseHandle(token);
  wchar_t* user = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
  const std::string user_sid = base::internal::narrow(user);
  ::LocalFree(user);

  // GA is full access, given to the system and to the user. The app container entries below get
  // read and write only, so a contained client cannot change the descriptor.
  EXPECT_THAT(back, HasSubstr("(A;;GA;;;SY)"));
  EXPECT_THAT(back, HasSubstr("(A;;GA;;;" + user_sid + ")"));
  // Read and write, in whichever order the converter writes the two rights.
  EXPECT_THAT(back, ::testing::AnyOf(HasSubstr("(A;;GRGW;;;AC)"), HasSubstr("(A;;GWGR;;;AC)")));
  // AC stands for all application packages. This second group, written as a plain SID, is the one
  // for restricted packages, which the AC entry does not cover.
  EXPECT_THAT(back, ::testing::AnyOf(HasSubstr("(A;;GRGW;;;S-1-15-2-2)"),
                                     HasSubstr("(A;;GWGR;;;S-1-15-2-2)")));
  EXPECT_THAT(back, Not(HasSubstr(";WD)")));
}

// The descriptor as text, normalised by one pass through the converter.
std::string canonical_sddl(const std::string& sddl, SECURITY_INFORMATION parts) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          base::internal::widen(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return "conversion failed";
  }
  wchar_t* text = nullptr;
  // Set to the failure text beforehand, so both outcomes of the conversion pass through the
  // release of the descriptor.
  std::string back = "conversion failed";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts,
                                                             &text, nullptr)) {
    back = base::internal::narrow(text);
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return back;
}

// The system ACL holds exactly the low integrity label with no-write-up.
void expect_low_integrity_label(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL sacl = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller still goes
  // on to its own checks and releases.
  ASSERT_TRUE(::GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
  ASSERT_TRUE(present && sacl != nullptr);
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(::GetAclInformation(sacl, &size, sizeof size, AclSizeInformation));
  ASSERT_EQ(size.AceCount, 1u);
  ACE_HEADER* ace = nullptr;
  ASSERT_TRUE(::GetAce(sacl, 0, reinterpret_cast<void**>(&ace)));
  ASSERT_EQ(ace->AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
  auto* label = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
  EXPECT_EQ(label->Mask, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
  wchar_t* sid = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(&label->SidStart, &sid));
  EXPECT_EQ(base::internal::narrow(sid), "S-1-16-4096");
  ::LocalFree(sid);
}

// Compares what a live instance reports with what was granted, which shows that the descriptor
// really reached the pipe when it was created.
TEST(PipeSecurityTest, AnInstanceReadsBackExactlyTheGrantedDescriptor) {
  const std::string name = unique_pipe_name();
  auto listener = open_pipe_listener(name);
  ASSERT_TRUE(listener) << to_string(listener.error());
  const std::wstring wide = base::internal::widen(name);
  // Nobody has called accept, yet the open succeeds because the listener already has an instance.
  // READ_CONTROL is the right needed to read the security information through this handle.
  HANDLE client = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << ::GetLastError();

  // The label is added only to the query below. Both texts under comparison are made with these
  // parts alone, since a part present in just one of them would make them differ.
  const SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR read_back = nullptr;
  ASSERT_EQ(::GetSecurityInfo(client, SE_KERNEL_OBJECT, parts | LABEL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &read_back),
            static_cast<DWORD>(ERROR_SUCCESS));
  wchar_t* text = nullptr;
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(read_back, SDDL_REVISION_1,
                                                                     parts, &text, nullptr));
  const std::string actual = base::internal::narrow(text);
  ::LocalFree(text);
  // Wine's converter leaves the label out of the text: it is read from the system ACL.
  expect_low_integrity_label(read_back);
  ::LocalFree(read_back);
  ::CloseHandle(client);
  (*listener)->shut_down();

  auto granted = internal::pipe_security_sddl();
  ASSERT_TRUE(granted) << granted.error();
  // The converter may write the rights in another order than the granted text does, so the granted
  // text takes the same pass before the two are compared.
  EXPECT_EQ(actual, canonical_sddl(*granted, parts));
  // Not an empty or defaulted descriptor.
  EXPECT_THAT(actual, HasSubstr("(A;;GA;;;SY)"));
  EXPECT_THAT(actual, Not(HasSubstr(";WD)")));
}

TEST(PipeServerWin32Test, ServesClientsOfTheCodecAndEndsWhenNoSenderIsLeft) {
  // Capture has to begin before the server starts, or the start-up lines checked below would be
  // lost.
  base::ScopedLogCapture logs;
  const std::string name = unique_pipe_name();
  auto [tx, rx] = base::make_channel<MainMessage>();
  // The sender is moved in, so the test keeps none of its own that would hold the loop open at the
  // end.
  auto server = start_pipe_server(name, std::move(tx));
  ASSERT_TRUE(server) << to_string(server.error());
  FakeMainLoop loop(std::move(rx), echo_session());
  // Wine does not enforce the descriptor, so a fallback to the default DACL would not show in the
  // exchanges below. Only the log tells.
  EXPECT_TRUE(
      logs->with_message("构建管道安全描述符失败，退回默认 DACL（UWP 应用可能连不上）").empty());
  ASSERT_EQ(logs->with_message("命名管道监听中").size(), 1u);
  EXPECT_EQ(logs->with_message("命名管道监听中")[0].field("socket"), nullptr);

  // Both clients are connected before either sends, so the server must hold two instances at once.
  auto first = PipeClient::connect(name);
  auto second = PipeClient::connect(name);
  ASSERT_TRUE(first && second);
  std::string second_log;
  // Until the join, second_log belongs to this thread and first_log to the test's own, so neither
  // needs a lock. Running both loops together gives crossed replies a chance to show.
  std::thread other([&] {
    for (int i = 0; i < 10; ++i) {
      second_log += ask(*second, 2) + ";";
    }
  });
  std::string first_log;
  for (int i = 0; i < 10; ++i) {
    first_log += ask(*first, 1) + ";";
  }
  other.join();
  std::string want_first, want_second;
  for (int i = 0; i < 10; ++i) {
    want_first += "session 1;";
    want_second += "session 2;";
  }
  EXPECT_EQ(first_log, want_first);
  EXPECT_EQ(second_log, want_second);

  // A bad frame ends only its own connection.
  const std::string garbage("\x02\x00\x00\x00{]", 6);
  first->write(std::as_bytes(std::span(garbage)));
  std::byte byte{};
  auto got = first->read(std::span(&byte, 1));
  // A closed server end may show as a failed read or as zero bytes; a reply byte would be wrong.
  EXPECT_TRUE(!got || *got == 0);
  EXPECT_EQ(ask(*second, 2), "session 2");

  first.reset();
  second.reset();
  // The clients are gone by now, so their sessions can end. Stopping the acceptor as well lets the
  // last sender go, which is what the loop waits for.
  server->stop_accepting();
  EXPECT_TRUE(loop.wait_until_disconnected());
  // The bad frame gives the single read error, but its session also logs the disconnect, hence two
  // of those. The stop itself surfaces as one failure to create an instance.
  EXPECT_EQ(logs->with_message("客户端会话读出错").size(), 1u);
  EXPECT_EQ(logs->with_message("客户端断开").size(), 2u);
  EXPECT_EQ(logs->with_message("建管道实例失败，停止接受").size(), 1u);
}

TEST(PipeServerWin32Test, APipeAnotherServerHoldsIsRefused) {
  // Windows refuses the first instance with ERROR_ACCESS_DENIED while another process owns the
  // pipe; wine ignores the first-instance flag but refuses an instance whose access differs
  // from the pipe's, which gives the same error.
  const std::string name = unique_pipe_name();
  HANDLE other = ::CreateNamedPipeW(base::internal::widen(name).c_str(), PIPE_ACCESS_INBOUND,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 512, 512,
                                    0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  auto [tx, rx] = base::make_channel<MainMessage>();
  // The other handle must stay open across this call, since it is what keeps the name taken.
  auto server = start_pipe_server(name, std::move(tx));
  ::CloseHandle(other);
  ASSERT_FALSE(server);
  EXPECT_EQ(to_string(server.error()), kPipeTakenMessage);
  // Disconnected, not merely empty: the failed start has dropped its sender, so a main loop on
  // this channel would end instead of waiting forever.
  EXPECT_EQ(rx.try_recv().error(), base::RecvError::Disconnected);
}

TEST(PipeServerWin32Test, AClientThatLeavesBeforeTheConnectionCompletesIsPassedOver) {
  const std::string name = unique_pipe_name();
  auto listener = open_pipe_listener(name);
  ASSERT_TRUE(listener) << to_string(listener.error());
  {
    // Leaving the block closes this client, so the first accept meets an instance whose client has
    // come and gone.
    auto early = PipeClient::connect(name); // connects to the instance before any wait
    ASSERT_TRUE(early);
  }
  std::unique_ptr<ByteStream> accepted;
  // Accept blocks until a live client arrives, and the late client may find the pipe busy until
  // accept has dealt with the early one. They therefore run side by side, and accepted is read
  // only after the join.
  std::thread acceptor([&] {
    auto connection = (*listener)->accept();
    if (connection) {
      accepted = std::move(*connection);
    }
  });
  auto late = PipeClient::connect(name);
  ASSERT_TRUE(late);
  acceptor.join();
  ASSERT_TRUE(accepted);
  // The accepted connection is the late client's.
  const std::string hello = "hi";
  ASSERT_TRUE(late->write(std::as_bytes(std::span(hello))));
  std::array<std::byte, 2> buffer{};
  // Both bytes were written before this read begins, so a single read returns them.
  auto got = accepted->read(buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 2u);
}

} // namespace
} // namespace kestrune::server
