// The life of one exchange on the engine: start, redirects, the final head, the body, the end.
#include "http_client/engine.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http_client/curl_body.hpp"
#include "http_client/curl_errors.hpp"
#include "http_client/easy_setup.hpp"
#include "http_client/request_rules.hpp"

namespace asio = boost::asio;

namespace vireon::http_client::detail {
namespace {

// Body bytes a reader may have waiting before curl is paused, and the most of a redirect answer's
// body that is read (and thrown away) to keep its connection.
constexpr std::size_t kChunkLimit = 64 * 1024;

template <class Result, class Fn>
void on_cancel(Waiter<Result>& waiter, std::weak_ptr<Engine> engine, asio::strand<asio::any_io_executor> strand,
               std::weak_ptr<Transfer> transfer, Fn fn) {
  if (!waiter.slot().is_connected()) return;
  waiter.slot().assign([engine, strand, transfer, fn](asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    asio::post(strand, [engine, transfer, fn] {
      auto self = engine.lock();
      auto t = transfer.lock();
      if (self && t) fn(*self, t);
    });
  });
}

}  // namespace

asio::awaitable<SendResult> Engine::send(std::shared_ptr<Engine> self, ClientRequest request) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(SendResult)>(
      [&self, &request](auto handler) {
        self->start(std::move(request), Waiter<SendResult>(std::move(handler), self->executor_));
      },
      asio::use_awaitable);
}

asio::awaitable<BodyChunk> Engine::next_chunk(std::shared_ptr<Engine> self, std::shared_ptr<Transfer> t) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(BodyChunk)>(
      [&self, &t](auto handler) { self->request_next(t, Waiter<BodyChunk>(std::move(handler), self->executor_)); },
      asio::use_awaitable);
}

void Engine::start(ClientRequest request, Waiter<SendResult> waiter) {
  auto t = std::make_shared<Transfer>(*this, std::move(request));
  on_cancel(waiter, weak_from_this(), strand_, t, [](Engine& self, const std::shared_ptr<Transfer>& cancelled) {
    if (cancelled->head_waiter)
      self.fail_head(cancelled, ClientError{ClientErrorKind::Cancelled, cancelled->request.url, {}});
  });
  t->head_waiter.emplace(std::move(waiter));
  asio::post(strand_, [self = shared_from_this(), t] { self->begin(t); });
}

void Engine::begin(const std::shared_ptr<Transfer>& t) {
  if (!t->head_waiter) return;  // cancelled already
  if (auto checked = check_request(t->request); !checked) return fail_head(t, checked.error());
  if (settings_.overall_timeout) t->deadline = std::chrono::steady_clock::now() + *settings_.overall_timeout;
  if (t->request.head_timeout) {
    t->head_timer.emplace(strand_, *t->request.head_timeout);
    t->head_timer->async_wait([weak_self = weak_from_this(), weak_t = std::weak_ptr<Transfer>(t)](
                                  const boost::system::error_code& ec) {
      auto self = weak_self.lock();
      auto waiting = weak_t.lock();
      if (ec || !self || !waiting || !waiting->head_waiter) return;
      self->fail_head(waiting, ClientError{ClientErrorKind::Timeout, waiting->request.url,
                                           "timed out waiting for response headers"});
    });
  }
  begin_hop(t);
}

void Engine::begin_hop(const std::shared_ptr<Transfer>& t) {
  std::optional<std::chrono::milliseconds> time_left;
  if (t->deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*t->deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return fail_head(t, ClientError{ClientErrorKind::Timeout, t->request.url, "operation timed out"});
    time_left = left;
  }
  t->status = 0;
  t->response_headers.clear();
  t->redirect_hop = false;
  t->discarded = 0;
  if (!setup_easy(*t, settings_, time_left))
    return fail_head(t, ClientError{ClientErrorKind::Builder, t->request.url, "cannot create a transfer"});
  if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    return fail_head(t, ClientError{ClientErrorKind::Builder, t->request.url, "cannot start a transfer"});
  }
  active_[t->easy] = t;
  pool_busy();
}

bool Engine::on_head_complete(Transfer& t) {
  if (!t.head_waiter || t.aborted) return false;
  t.head_done = true;
  if (t.head_timer) t.head_timer->cancel();
  ClientResponse response;
  response.status = t.status;
  for (const auto& h : t.response_headers) response.headers.append(h.name, h.value);
  char* effective = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
  response.url = effective != nullptr ? std::string(effective) : t.request.url;
  response.body = std::make_unique<CurlBody>(shared_from_this(), t.shared_from_this());
  auto waiter = std::move(*t.head_waiter);
  t.head_waiter.reset();
  std::move(waiter).complete(std::move(response));
  return true;
}

std::size_t Engine::on_body_data(Transfer& t, const char* data, std::size_t size) {
  if (t.redirect_hop) {
    t.discarded += size;
    return t.discarded > kChunkLimit ? 0 : size;  // a long redirect body: give its connection up
  }
  if (t.aborted) return 0;
  if (!t.buffer.empty() && t.buffer.size() + size > kChunkLimit) {
    t.paused = true;
    return CURL_WRITEFUNC_PAUSE;  // curl keeps this piece until the reader asks for more
  }
  t.buffer.append(data, size);
  if (t.body_waiter) post_deliver(t.shared_from_this());
  return size;
}

void Engine::on_done(const std::shared_ptr<Transfer>& t, CURLcode rc) {
  long os_errno = 0;
  curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &os_errno);
  char* redirect = nullptr;
  if (t->redirect_hop) curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &redirect);
  std::string next_url = redirect != nullptr ? std::string(redirect) : std::string();
  ClientError failure = curl_failure(rc, t->error_buffer, os_errno, t->request.url, t->head_done);
  detach(*t);
  if (t->aborted) return;
  if (t->redirect_hop) return follow_redirect(t, std::move(next_url));
  if (!t->head_done) {
    if (rc == CURLE_OK) failure.detail = "the connection ended before the response headers were complete";
    return fail_head(t, std::move(failure));
  }
  t->finished = true;
  if (rc != CURLE_OK) t->body_error = failure.text();
  deliver_body(t);
}

void Engine::follow_redirect(const std::shared_ptr<Transfer>& t, std::string next_url) {
  if (next_url.empty())
    return fail_head(t, ClientError{ClientErrorKind::Redirect, t->request.url, "invalid redirect location"});
  if (t->redirects >= settings_.max_redirects)
    return fail_head(t, ClientError{ClientErrorKind::Redirect, t->request.url, "too many redirects"});
  ++t->redirects;
  t->request = redirected_request(std::move(t->request), t->status, std::move(next_url));
  if (auto checked = check_request(t->request); !checked) {
    checked.error().kind = ClientErrorKind::Redirect;
    return fail_head(t, checked.error());
  }
  begin_hop(t);
}

void Engine::fail_head(const std::shared_ptr<Transfer>& t, ClientError error) {
  detach(*t);
  t->aborted = true;
  if (t->head_timer) t->head_timer->cancel();
  if (!t->head_waiter) return;
  auto waiter = std::move(*t->head_waiter);
  t->head_waiter.reset();
  std::move(waiter).complete(unexpected(std::move(error)));
}

void Engine::detach(Transfer& t) {
  if (t.easy != nullptr) {
    curl_multi_remove_handle(multi_, t.easy);
    active_.erase(t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    if (active_.empty()) pool_quiet();
  }
  curl_slist_free_all(t.header_list);
  t.header_list = nullptr;
}

void Engine::request_next(const std::shared_ptr<Transfer>& t, Waiter<BodyChunk> waiter) {
  on_cancel(waiter, weak_from_this(), strand_, t, [](Engine&, const std::shared_ptr<Transfer>& reading) {
    if (!reading->body_waiter) return;
    auto w = std::move(*reading->body_waiter);
    reading->body_waiter.reset();
    std::move(w).complete(unexpected(std::string("reading the response body was cancelled")));
  });
  asio::post(strand_, [self = shared_from_this(), t, waiter = std::move(waiter)]() mutable {
    if (t->body_waiter) {
      std::move(waiter).complete(unexpected(std::string("the response body is already being read")));
      return;
    }
    t->body_waiter.emplace(std::move(waiter));
    self->deliver_body(t);
  });
}

void Engine::post_deliver(const std::shared_ptr<Transfer>& t) {
  if (t->deliver_posted) return;
  t->deliver_posted = true;
  asio::post(strand_, [self = shared_from_this(), t] {
    t->deliver_posted = false;
    self->deliver_body(t);
  });
}

void Engine::deliver_body(const std::shared_ptr<Transfer>& t) {
  if (!t->body_waiter) return;
  if (!t->buffer.empty()) {
    auto w = std::move(*t->body_waiter);
    t->body_waiter.reset();
    std::string chunk;
    chunk.swap(t->buffer);
    std::move(w).complete(std::optional<std::string>(std::move(chunk)));
    resume_reading(*t);  // read ahead while the reader deals with this chunk
  } else if (t->finished || t->aborted) {
    auto w = std::move(*t->body_waiter);
    t->body_waiter.reset();
    if (t->body_error) std::move(w).complete(unexpected(*t->body_error));
    else std::move(w).complete(std::optional<std::string>());
  } else {
    resume_reading(*t);
  }
}

void Engine::resume_reading(Transfer& t) {
  if (!t.paused || t.easy == nullptr) return;
  t.paused = false;
  curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may hand the kept piece to on_body_data at once
}

void Engine::release(std::shared_ptr<Transfer> t) {
  asio::post(strand_, [self = shared_from_this(), t = std::move(t)] {
    t->aborted = true;
    self->detach(*t);
    t->buffer.clear();
  });
}

}  // namespace vireon::http_client::detail
