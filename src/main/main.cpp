#include "log/log.hpp"

int main() {
  vireon::log::init_from_env();
  return 0;
}
