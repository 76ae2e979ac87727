#include "forwarding/request_id.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace vireon::forwarding {

std::string make_request_id() {
  // The generator is not safe to share between threads; each worker keeps its own.
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

}  // namespace vireon::forwarding
