#pragma once
// When the log lines a worker thread holds go out, relative to the answer of a request: before it,
// so that a request's lines are written by the time it is answered. When the thread holds more
// lines than one request makes in the turn that answers it, other requests are being served in the
// same turn of its loop: the answer then first waits behind the work already queued, so that the
// lines that work makes go out in the same write. A lone request is answered at once (waiting would
// only cost another turn of the loop).
namespace vireon::log {

enum class LinesBeforeAnswer {
  none,                // the thread holds no lines
  write,               // write them now, then answer
  write_after_queued,  // let the work already queued run, then write them and answer
};

LinesBeforeAnswer lines_before_answer() noexcept;

}  // namespace vireon::log
