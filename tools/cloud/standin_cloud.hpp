#pragma once
// A stand-in for the cloud service on 127.0.0.1, for development and tests: the cloud API's five
// calls served over HTTP by a CloudModel, on a thread of its own from construction to destruction.
//
//   standin::StandinCloud cloud({.projects = standin::ProjectSet::Three});
//   cloud.base_url();                 // "http://127.0.0.1:<port>"
//   cloud.model().inject(standin::CloudRoute::Tokens, {.status = 403, .body = "forbidden"});
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "tools/cloud/cloud_model.hpp"

namespace vireon::standin {

struct CloudOptions {
  ProjectSet projects = ProjectSet::One;
  std::uint16_t port = 0;  // 0: a port the system picks
  std::string token_seed = "standin";
  CloudModel::Console console{};  // gets the login-code lines
};

class StandinCloud {
 public:
  // Binds the listener (failure throws std::system_error) and starts serving.
  explicit StandinCloud(CloudOptions options = {});
  // Stops accepting, lets the exchanges in progress finish, and joins the thread.
  ~StandinCloud();
  StandinCloud(const StandinCloud&) = delete;
  StandinCloud& operator=(const StandinCloud&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;
  CloudModel& model() { return *model_; }

 private:
  boost::asio::io_context io_;
  std::shared_ptr<CloudModel> model_;
  boost::asio::steady_timer stop_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace vireon::standin
