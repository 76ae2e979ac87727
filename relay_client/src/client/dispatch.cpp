#include "client/dispatch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client/dispatch_rules.hpp"
#include "client/send_message.hpp"
#include "core/base64.hpp"

namespace vireon::relay_client {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Waits for the head at most `limit`; none when the time ran out (the request is then abandoned).
asio::awaitable<std::optional<Expected<LocalAnswer, std::string>>> send_with_head_timeout(
    LocalHttpClient& client, LocalRequest request, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // The timer's wait gives its error instead of throwing it: once the head has come, the wait it
  // cancels ends without an exception (unwinding costs more than the rest of the race).
  auto outcome =
      co_await (client.async_send(std::move(request)) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 1) {
    // Only the time running out counts as the timer's win; a wait cancelled from outside ends the
    // task as an exception would.
    if (auto [ec] = std::get<1>(outcome); ec) throw boost::system::system_error(ec);
    co_return std::nullopt;
  }
  co_return std::move(std::get<0>(outcome));
}

// Streams the body until its end, a read error or cancellation; false when a send failed (the
// exchange is then cut off without its closing chunk).
asio::awaitable<bool> pump_body(const std::string& id, BodySource& body, OutgoingSender& queue,
                                sync::CancellationToken& token) {
  try {
    for (;;) {
      if (token.is_cancelled()) co_return true;
      // While the relay link is behind, the local answer waits unread (its server feels it).
      if (!queue.has_room()) {
        co_await queue.room_signal().async_wait();
        continue;
      }
      auto chunk = co_await body.next();
      if (!chunk || !*chunk) co_return true;  // a read error (a cancelled read too) ends the body like its end
      for (auto piece : body_pieces(**chunk))
        if (!queue.send(response_chunk_text(id, piece, queue.take_room()))) co_return false;
    }
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) throw;
  }
  co_return true;  // cancelled while waiting
}

// The token is watched once for the whole body (not raced against every read): once set, it
// cancels the read or the wait for room in progress.
asio::awaitable<bool> stream_body(const std::string& id, BodySource& body, OutgoingSender& queue,
                                  sync::CancellationToken& token) {
  struct Watch {
    asio::cancellation_signal stop_body;
    asio::cancellation_signal stop_watch;
  };
  const auto executor = co_await asio::this_coro::executor;
  auto watch = std::make_shared<Watch>();
  token.async_wait(asio::bind_cancellation_slot(watch->stop_watch.slot(),
                                                asio::bind_executor(executor, [watch](boost::system::error_code ec) {
                                                  if (!ec) watch->stop_body.emit(asio::cancellation_type::terminal);
                                                })));
  const bool sent = co_await asio::co_spawn(executor, pump_body(id, body, queue, token),
                                            asio::bind_cancellation_slot(watch->stop_body.slot(), asio::use_awaitable));
  watch->stop_watch.emit(asio::cancellation_type::terminal);
  co_return sent;
}

asio::awaitable<void> serve(const TunnelRequest& request, LocalHttpClient& client, const std::string& local_base_url,
                            OutgoingSender& queue, sync::CancellationToken& token,
                            std::chrono::milliseconds head_timeout) {
  LocalRequest local;
  local.url = local_url(local_base_url, request.path);
  local.method = request_method(request.method);
  local.headers = forwarded_request_headers(request.headers);
  if (request.body) local.body = base64_decode(*request.body);  // undecodable: sent without a body

  if (auto bad = invalid_header_field(local.headers); !bad.empty()) {
    send_tunnel_message(queue, ResponseError{request.id, "upstream error: " + bad + " for url (" + local.url + ")"});
    co_return;
  }
  auto outcome = co_await send_with_head_timeout(client, std::move(local), head_timeout);
  if (!outcome) {
    send_tunnel_message(queue, ResponseError{request.id, "upstream headers timeout"});
    co_return;
  }
  if (!*outcome) {
    send_tunnel_message(queue, ResponseError{request.id, "upstream error: " + outcome->error()});
    co_return;
  }
  LocalAnswer answer = std::move(**outcome);
  if (!send_tunnel_message(queue, ResponseHead{request.id, answer.status, response_head_fields(answer.headers)}))
    co_return;
  bool sent = answer.body ? co_await stream_body(request.id, *answer.body, queue, token) : true;
  answer.body.reset();  // reading stops; an unfinished local connection is given up
  if (sent) send_tunnel_message(queue, ResponseChunk{request.id, "", true});
}

}  // namespace

asio::awaitable<void> handle_tunnel_request(TunnelRequest request, std::shared_ptr<LocalHttpClient> client,
                                            std::string local_base_url, OutgoingSender queue,
                                            sync::CancellationToken token, std::shared_ptr<PendingRequests> pending,
                                            std::chrono::milliseconds head_timeout) {
  // Whatever happens, the id leaves the map when the task ends (with whatever token is stored now).
  struct RemoveOnExit {
    PendingRequests& map;
    const std::string& id;
    ~RemoveOnExit() { map.remove(id); }
  } remove_on_exit{*pending, request.id};
  co_await serve(request, *client, local_base_url, queue, token, head_timeout);
}

}  // namespace vireon::relay_client
