/*
 * Tests the text forms of CloudError and how cloud_base_url reads kCloudUrlVariable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "cloud/cloud_base_url.hpp"
#include "cloud/cloud_error.hpp"

namespace vireon::cloud {
namespace {

TEST(CloudError, TextForms) {
  EXPECT_EQ(display_cloud_error(CloudError::network("error sending request for url (x): refused")),
            "network error: error sending request for url (x): refused");
  EXPECT_EQ(display_cloud_error(CloudError::http(404, "no such thing")), "HTTP 404: no such thing");
  EXPECT_EQ(display_cloud_error(CloudError::http(500, "")), "HTTP 500: ");
}

class CloudBaseUrl : public ::testing::Test {
 protected:
  // Unsets the variable so that no test sees a value left by another.
  void TearDown() override { unsetenv(kCloudUrlVariable); }
};

TEST_F(CloudBaseUrl, EnvironmentIsReadOnEveryCall) {
  unsetenv(kCloudUrlVariable);
  EXPECT_EQ(cloud_base_url(), "https://vireon.cloud");
  setenv(kCloudUrlVariable, "http://127.0.0.1:9/base/", 1);
  EXPECT_EQ(cloud_base_url(), "http://127.0.0.1:9/base/");
  // A set but empty value is returned as is, not replaced by the default.
  setenv(kCloudUrlVariable, "", 1);
  EXPECT_EQ(cloud_base_url(), "");
  // Surrounding spaces are kept.
  setenv(kCloudUrlVariable, " x ", 1);
  EXPECT_EQ(cloud_base_url(), " x ");
  // A value that is not valid UTF-8 falls back to the default.
  setenv(kCloudUrlVariable, "http://\xff", 1);
  EXPECT_EQ(cloud_base_url(), "https://vireon.cloud");
}

}  // namespace
}  // namespace vireon::cloud
