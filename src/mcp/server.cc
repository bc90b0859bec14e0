/*
 * Runs a Session over a transport, with reading on a thread of its own. Both the Server and the
 * reader thread hold the session through a shared pointer. Serve opens the transport, starts the
 * reader and blocks in AwaitEnd. Destruction ends the hosted session, shuts the session down and
 * detaches a reader still blocked in a read.
 */
#include "mcp/server.h"

#include "mcp/stdio_transport.h"

namespace korvel::mcp {

Server::Server(std::string name, std::string version, ServerOptions opts)
    : hosted_(std::make_shared<Session>(std::move(name), std::move(version), opts), nullptr),
      session_(hosted_.shared()),
      notification_queue_(opts.notification_queue) {}

Server::Server(const SessionHost& host)
    : hosted_(WithSubscriptions(host).Make()),
      session_(hosted_.shared()),
      notification_queue_(host.options.notification_queue) {}

Server::~Server() {
  hosted_.End();
  session_->Shutdown();
  // A reader blocked in a read holds its own reference to the session, which
  // then ends with it.
  if (reader_.joinable()) reader_.detach();
}

void Server::SetTools(std::vector<ServerTool> tools) { session_->SetTools(std::move(tools)); }

void Server::AddTools(std::vector<ServerTool> tools) { session_->AddTools(std::move(tools)); }

void Server::DeleteTools(const std::vector<std::string>& names) { session_->DeleteTools(names); }

Result<void> Server::Serve(std::shared_ptr<Transport> transport) {
  // A second Serve, or one after Interrupt, fails here before any thread starts.
  if (auto opened = session_->Open(std::move(transport)); !opened) return opened;
  // The lambda holds its own copy of the session, so the session outlives this Server while the
  // thread is still reading.
  reader_ = std::thread([keep = session_] { keep->ReadAll(); });
  Result<void> ended = session_->AwaitEnd();
  // After an interrupt the reader may still be blocked, so it is joined only once it is done;
  // otherwise JoinReader or the destructor deals with it.
  if (session_->ReaderDone()) reader_.join();
  return ended;
}

Result<void> Server::Serve(std::istream& in, std::ostream& out) {
  return Serve(
      std::make_shared<StdioTransport>(in, out, kDefaultMaxLineBytes, notification_queue_));
}

void Server::Interrupt() { session_->Interrupt(); }

std::function<void()> Server::InterruptHandle() const {
  // Captures the session pointer rather than this, so the handle stays usable after the Server is
  // gone.
  return [session = session_] { session->Interrupt(); };
}

void Server::JoinReader() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace korvel::mcp
