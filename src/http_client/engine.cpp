// The life of one exchange on the engine: start, redirects, the final head, the body, the end.
#include "http_client/engine.hpp"

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>

#include "core/os_error.hpp"
#include "http_client/body_buffer.hpp"
#include "http_client/curl_body.hpp"
#include "http_client/curl_errors.hpp"
#include "http_client/easy_setup.hpp"
#include "http_client/request_rules.hpp"

namespace asio = boost::asio;

namespace vireon::http_client::detail {
namespace {

std::optional<std::size_t> content_length(const std::vector<HeaderPair>& headers) {
  for (const auto& h : headers) {
    if (h.name != "content-length") continue;
    std::size_t n = 0;
    const char* end = h.value.data() + h.value.size();
    auto [stop, ec] = std::from_chars(h.value.data(), end, n);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// fn(engine, transfer) runs when the caller cancels, on the cancelling thread.
template <class Result, class Fn>
void on_cancel(Waiter<Result>& waiter, std::weak_ptr<Engine> engine, std::weak_ptr<Transfer> transfer, Fn fn) {
  if (!waiter.slot().is_connected()) return;
  waiter.slot().assign([engine, transfer, fn](asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    auto self = engine.lock();
    auto t = transfer.lock();
    if (self && t) fn(*self, t);
  });
}

}  // namespace

asio::awaitable<SendResult> Engine::send(std::shared_ptr<Engine> self, ClientRequest request, int redirects) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(SendResult)>(
      [&self, &request, redirects](auto handler) {
        self->start(std::move(request), redirects, Waiter<SendResult>(std::move(handler), self->executor_));
      },
      asio::use_awaitable);
}

asio::awaitable<BodyChunk> Engine::next_chunk(std::shared_ptr<Engine> self, std::shared_ptr<Transfer> t) {
  std::optional<BodyChunk> now;
  self->locked(false, [&] { now = self->take_chunk(*t); });
  if (now) co_return std::move(*now);
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(BodyChunk)>(
      [&self, &t](auto handler) { self->request_next(t, Waiter<BodyChunk>(std::move(handler), self->executor_)); },
      asio::use_awaitable);
}

asio::awaitable<ReadAllResult> Engine::read_rest(std::shared_ptr<Engine> self, std::shared_ptr<Transfer> t) {
  std::optional<ReadAllResult> now;
  self->locked(false, [&] { now = self->take_rest(*t); });
  if (now) co_return std::move(*now);
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(ReadAllResult)>(
      [&self, &t](auto handler) { self->request_rest(t, Waiter<ReadAllResult>(std::move(handler), self->executor_)); },
      asio::use_awaitable);
}

void Engine::start(ClientRequest request, int redirects, Waiter<SendResult> waiter) {
  auto checked = prepare_request(request);  // curl's URL parser needs no lock
  auto t = std::make_shared<Transfer>(*this, std::move(request));
  t->redirects = redirects;
  on_cancel(waiter, weak_from_this(), t, [](Engine& self, const std::shared_ptr<Transfer>& cancelled) {
    self.locked(false, [&] {
      if (cancelled->head_waiter)
        self.fail_head(cancelled, ClientError{ClientErrorKind::Cancelled, cancelled->request.url, {}});
    });
  });
  locked(false, [&] {
    t->head_waiter.emplace(std::move(waiter));
    if (!checked) return fail_head(t, checked.error());
    begin(t);
  });
}

void Engine::begin(const std::shared_ptr<Transfer>& t) {
  if (settings_.overall_timeout) t->deadline = std::chrono::steady_clock::now() + *settings_.overall_timeout;
  if (t->request.head_timeout) {
    t->head_timer.emplace(executor_, *t->request.head_timeout);
    t->head_timer->async_wait(
        [weak_self = weak_from_this(), weak_t = std::weak_ptr<Transfer>(t)](const boost::system::error_code& ec) {
          if (ec) return;
          auto self = weak_self.lock();
          auto waiting = weak_t.lock();
          if (!self || !waiting) return;
          self->locked(true, [&] {
            if (!waiting->head_waiter) return;
            self->fail_head(waiting, ClientError{ClientErrorKind::Timeout, waiting->request.url,
                                                 "timed out waiting for response headers"});
          });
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
  CURL* easy = take_easy();
  if (easy == nullptr)
    return fail_head(t, ClientError{ClientErrorKind::Builder, t->request.url, "cannot create a transfer"});
  setup_easy(*t, easy, settings_, time_left);
  if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    return fail_head(t, ClientError{ClientErrorKind::Builder, t->request.url, "cannot start a transfer"});
  }
  active_[t->easy] = t;
}

bool Engine::on_head_complete(Transfer& t) {
  if (!t.head_waiter || t.aborted) return false;
  t.head_done = true;
  if (t.head_timer) t.head_timer->cancel();
  t.announced_length = content_length(t.response_headers);
  ClientResponse response;
  response.status = t.status;
  for (const auto& h : t.response_headers) response.headers.append(h.name, h.value);
  char* effective = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
  response.url = effective != nullptr ? std::string(effective) : t.request.url;
  response.body = std::make_unique<CurlBody>(shared_from_this(), t.shared_from_this());
  auto waiter = std::move(*t.head_waiter);
  t.head_waiter.reset();
  finish(std::move(waiter), SendResult(std::move(response)));
  return true;
}

std::size_t Engine::on_body_data(Transfer& t, const char* data, std::size_t size) {
  if (t.redirect_hop) {
    t.discarded += size;
    return t.discarded > kChunkLimit ? 0 : size;  // a long redirect body: give its connection up
  }
  if (t.aborted) return 0;
  if (!t.collect_all && !t.buffer.empty() && t.buffer.size() + size > kChunkLimit) {
    t.paused = true;
    return CURL_WRITEFUNC_PAUSE;  // curl keeps this piece until the reader asks for more
  }
  if (t.collect_all && t.buffer.size() + size > t.buffer.capacity()) {  // grows as std::string would
    t.buffer.reserve(std::max(t.buffer.size() + size, 2 * t.buffer.capacity()));
    advise_huge_pages(t.buffer);
  }
  t.buffer.append(data, size);
  if (t.body_waiter && !t.due) {
    t.due = true;
    due_.push_back(t.shared_from_this());  // handed over once curl's call returns
  }
  return size;
}

void Engine::on_done(const std::shared_ptr<Transfer>& t, CURLcode rc) {
  long os_errno = 0;
  curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &os_errno);
  char* redirect = nullptr;
  if (t->redirect_hop) curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &redirect);
  std::string next_url = redirect != nullptr ? std::string(redirect) : std::string();
  ClientError failure = curl_failure(rc, t->error_buffer, os_errno, t->request.url, t->head_done);
  // No socket could be made (descriptors ran out, say): that is what happened, not a failure to
  // connect.
  if (rc == CURLE_COULDNT_CONNECT && !t->socket_made && t->socket_errno != 0)
    failure.detail = os_error_text(t->socket_errno);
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
  if (auto checked = prepare_request(t->request); !checked) {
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
  finish(std::move(waiter), SendResult(unexpected(std::move(error))));
}

void Engine::detach(Transfer& t) {
  if (t.easy != nullptr) {
    curl_multi_remove_handle(multi_, t.easy);
    active_.erase(t.easy);
    recycle_easy(t.easy);
    t.easy = nullptr;
    if (active_.empty()) pool_quiet();
  }
  curl_slist_free_all(t.header_list);
  t.header_list = nullptr;
}

std::optional<BodyChunk> Engine::take_chunk(Transfer& t) {
  if (t.body_waiter || t.all_waiter) return BodyChunk(unexpected(std::string(kAlreadyReading)));
  if (t.buffer.empty() && !t.finished && !t.aborted) {
    resume_reading(t);  // a kept piece may arrive at once
    settle();
  }
  if (!t.buffer.empty()) {
    std::string chunk;
    chunk.swap(t.buffer);
    resume_reading(t);  // read ahead while the reader deals with this chunk
    return BodyChunk(std::optional<std::string>(std::move(chunk)));
  }
  if (!t.finished && !t.aborted) return std::nullopt;
  if (t.body_error) return BodyChunk(unexpected(*t.body_error));
  return BodyChunk(std::optional<std::string>());
}

template <class Result, class Take>
void Engine::await_body(const std::shared_ptr<Transfer>& t, Waiter<Result> waiter,
                        std::optional<Waiter<Result>> Transfer::*pending, Take take) {
  on_cancel(waiter, weak_from_this(), t, [pending](Engine& self, const std::shared_ptr<Transfer>& reading) {
    self.locked(false, [&] {
      auto& slot = (*reading).*pending;
      if (!slot) return;
      auto w = std::move(*slot);
      slot.reset();
      self.finish(std::move(w), Result(unexpected(std::string(kReadCancelled))));
    });
  });
  locked(false, [&] {
    if (auto now = take(*t)) return finish(std::move(waiter), std::move(*now));
    ((*t).*pending).emplace(std::move(waiter));
  });
}

void Engine::request_next(const std::shared_ptr<Transfer>& t, Waiter<BodyChunk> waiter) {
  await_body(t, std::move(waiter), &Transfer::body_waiter, [this](Transfer& reading) { return take_chunk(reading); });
}

std::optional<ReadAllResult> Engine::take_rest(Transfer& t) {
  if (t.body_waiter || t.all_waiter) return ReadAllResult(unexpected(std::string(kAlreadyReading)));
  if (!t.collect_all) {
    t.collect_all = true;
    if (t.announced_length && *t.announced_length > t.buffer.size()) {
      t.buffer.reserve(std::min(*t.announced_length, kReserveLimit));
      advise_huge_pages(t.buffer);
    }
  }
  if (!t.finished && !t.aborted) {
    resume_reading(t);
    settle();
  }
  if (!t.finished && !t.aborted) return std::nullopt;
  if (t.body_error) return ReadAllResult(unexpected(*t.body_error));
  std::string all;
  all.swap(t.buffer);
  return ReadAllResult(std::move(all));
}

void Engine::request_rest(const std::shared_ptr<Transfer>& t, Waiter<ReadAllResult> waiter) {
  await_body(t, std::move(waiter), &Transfer::all_waiter, [this](Transfer& reading) { return take_rest(reading); });
}

void Engine::deliver_body(const std::shared_ptr<Transfer>& t) {
  if (t->all_waiter) {
    if (!t->finished && !t->aborted) return resume_reading(*t);
    auto w = std::move(*t->all_waiter);
    t->all_waiter.reset();
    if (t->body_error) return finish(std::move(w), ReadAllResult(unexpected(*t->body_error)));
    std::string all;
    all.swap(t->buffer);
    return finish(std::move(w), ReadAllResult(std::move(all)));
  }
  if (!t->body_waiter) return;
  if (!t->buffer.empty()) {
    auto w = std::move(*t->body_waiter);
    t->body_waiter.reset();
    std::string chunk;
    chunk.swap(t->buffer);
    finish(std::move(w), BodyChunk(std::optional<std::string>(std::move(chunk))));
    resume_reading(*t);  // read ahead while the reader deals with this chunk
  } else if (t->finished || t->aborted) {
    auto w = std::move(*t->body_waiter);
    t->body_waiter.reset();
    if (t->body_error) finish(std::move(w), BodyChunk(unexpected(*t->body_error)));
    else finish(std::move(w), BodyChunk(std::optional<std::string>()));
  } else {
    resume_reading(*t);
  }
}

void Engine::resume_reading(Transfer& t) {
  if (!t.paused || t.easy == nullptr) return;
  t.paused = false;
  curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may hand the kept piece to on_body_data at once
}

void Engine::release(const std::shared_ptr<Transfer>& t) {
  locked(false, [&] {
    t->aborted = true;
    detach(*t);
    std::string().swap(t->buffer);
  });
}

}  // namespace vireon::http_client::detail
