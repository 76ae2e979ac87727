#include "tests/support/process_figures.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace vireon::testing {
namespace fs = std::filesystem;

namespace {

// The value of "Name:" in /proc/<pid>/status, or -1.
long status_number(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

struct TcpEntry {
  unsigned local_port = 0, remote_port = 0;
  bool listening = false;
};

// Socket inode -> connection, from a /proc/<pid>/net/tcp table.
void read_tcp_table(const std::string& file, std::map<unsigned long, TcpEntry>& out) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    auto port_of = [](const std::string& address) {
      auto colon = address.rfind(':');
      return colon == std::string::npos ? 0u
                                        : static_cast<unsigned>(std::stoul(address.substr(colon + 1), nullptr, 16));
    };
    out[inode] = TcpEntry{port_of(local), port_of(remote), state == "0A"};
  }
}

}  // namespace

ProcessFigures process_figures(pid_t pid, unsigned short served_port, unsigned short upstream_port) {
  ProcessFigures f;
  f.rss_kib = status_number(pid, "VmRSS");
  f.threads = static_cast<int>(status_number(pid, "Threads"));
  std::map<unsigned long, TcpEntry> tcp;
  read_tcp_table("/proc/" + std::to_string(pid) + "/net/tcp", tcp);
  read_tcp_table("/proc/" + std::to_string(pid) + "/net/tcp6", tcp);
  std::set<unsigned long> served, to_upstream;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    ++f.fds.total;
    auto target = fs::read_symlink(entry.path(), ec).string();
    if (ec || !target.starts_with("socket:[")) {
      ++f.fds.other;
      continue;
    }
    const unsigned long inode = std::stoul(target.substr(8));
    auto it = tcp.find(inode);
    if (it == tcp.end()) {
      ++f.fds.other;
    } else if (it->second.listening) {
      ++f.fds.listening;
    } else if (it->second.local_port == served_port) {
      served.insert(inode);
    } else if (upstream_port != 0 && it->second.remote_port == upstream_port) {
      to_upstream.insert(inode);
    } else {
      ++f.fds.other;
    }
  }
  f.fds.served = static_cast<int>(served.size());
  f.fds.to_upstream = static_cast<int>(to_upstream.size());
  return f;
}

}  // namespace vireon::testing
