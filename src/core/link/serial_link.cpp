/*
 * Carries one command and its reply at a time over a Transport, with the buffers and counters open
 * to the caller. An exchange asks BeginExchange first, fills TxBuffer and sends it, waits with
 * ReplyThreshold set, and then finds its reply in RxBuffer and BytesRead. Sending and receiving
 * check for an open port first, so a closed one shows up as a failed send and an empty reply.
 */
#include "link/serial_link.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "link/tty_transport.h"

namespace quorvel {
namespace {

// The reply wait: 100 polls of 2 ms each.
constexpr int kReplyPolls = 100;
constexpr auto kReplyPollInterval = std::chrono::milliseconds(2);

}  // namespace

SerialLink::SerialLink() : SerialLink(std::make_unique<TtyTransport>()) {}

SerialLink::SerialLink(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

SerialLink::~SerialLink() { Close(); }

// `transport` must not be null, since the other methods use it unchecked.
void SerialLink::UseTransport(std::unique_ptr<Transport> transport) {
  Close();
  transport_ = std::move(transport);
}

int SerialLink::Open(const std::string& devicePath, int baud) {
  // A handle still open would hold the lock against its own reopening.
  Close();
  const int error = transport_->Open(devicePath, baud);
  PortHandle = error == 0 ? transport_->Handle() : kInvalidHandle;
  return error;
}

void SerialLink::Close() { transport_->Close(); }

bool SerialLink::IsOpen() const { return transport_->IsOpen(); }

bool SerialLink::SendBytes(std::uint32_t count) {
  if (!IsOpen()) return false;
  // Late bytes of an earlier reply must never pass for the answer to this command.
  transport_->Purge();
  return Transmit(count);
}

bool SerialLink::SendBytesBeforePayload(std::uint32_t count) {
  return IsOpen() && Transmit(count);
}

bool SerialLink::Transmit(std::uint32_t count) {
  const std::size_t total = std::min<std::size_t>(count, kBufferSize);
  const std::size_t done = transport_->Write(TxBuffer.data(), total);
  // Traced before the short-write check, so a failed send still shows the bytes that did go out.
  if (done > 0) Trace(Direction::Sent, TxBuffer.data(), done);
  if (done < total) return false;
  // Returns once the last byte has left the transmitter.
  return transport_->Drain();
}

void SerialLink::FlushFileBuffers() {
  if (IsOpen()) transport_->Drain();
}

void SerialLink::WaitForReply() {
  // 100 polls of 2 ms put the deadline 200 ms ahead. A closed port sleeps that whole time too,
  // which keeps the caller's pace the same as with a silent unit.
  const auto deadline = Transport::Clock::now() + kReplyPolls * kReplyPollInterval;
  if (IsOpen())
    transport_->AwaitMoreThan(ReplyThreshold, deadline);
  else
    std::this_thread::sleep_until(deadline);
}

void SerialLink::ReceiveReply(std::uint32_t limit) {
  // Cleared before the open check, so a closed port cannot leave the previous reply's count
  // standing.
  BytesRead = 0;
  if (!IsOpen()) return;
  const std::size_t got =
      transport_->Read(RxBuffer.data(), std::min<std::size_t>(limit, kBufferSize));
  BytesRead = static_cast<std::uint32_t>(got);
  if (got > 0) Trace(Direction::Received, RxBuffer.data(), got);
}

std::uint32_t SerialLink::QueuedBytes() const { return IsOpen() ? transport_->Queued() : 0; }

void SerialLink::SetTraceSink(TraceSink sink) { trace_ = std::move(sink); }

void SerialLink::StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

bool SerialLink::BeginExchange(std::uint8_t command, int block) {
  if (!stop_ || !stop_->load()) return true;
  // 0 means nothing has been refused yet; later refusals leave the first one's command and block
  // in place.
  if (refusedCommand_ == 0) {
    refusedCommand_ = command;
    refusedBlock_ = block;
  }
  BytesRead = 0;
  return false;
}

void SerialLink::Trace(Direction direction, const std::uint8_t* bytes, std::size_t count) const {
  if (trace_) trace_(direction, bytes, count);
}

}  // namespace quorvel
