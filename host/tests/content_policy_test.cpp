#include "startup/content_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quarn::content_security_policy;

std::string policy_for_host(const std::string& source) {
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "connect-src 'self' http://localhost:* http://127.0.0.1:* http://[::1]:* " +
         source;
}

TEST(ContentPolicy, LetsThePageReachTheRetrievalServiceHostOnAnyPort) {
  const std::pair<std::string, std::string> cases[] = {
      {quarn::kDefaultRagUrl, "http://rag.quarn.dev:*"},
      {"http://rag.internal.test:8080/v1?x=1#y", "http://rag.internal.test:*"},
      {"https://RAG.Example.org", "http://RAG.Example.org:*"},
      {"http://user:secret@10.0.0.7:9/", "http://10.0.0.7:*"},
      {"http://[fd00::7]:11438/", "http://[fd00::7]:*"},
  };
  for (const auto& [url, source] : cases) {
    EXPECT_EQ(content_security_policy(url), policy_for_host(source)) << url;
  }
}

TEST(ContentPolicy, AHostThatCouldCarryAnythingElseFallsBackToTheDefaultService) {
  const std::string fallback = policy_for_host("http://rag.quarn.dev:*");
  const std::string hostile[] = {
      "http://evil.test; script-src 'unsafe-eval' *",
      "http://evil.test;script-src:*/",
      "http://%3Bscript-src%20*/",
      "http://evil.test%0D%0AX-Injected:%201/",
      std::string("http://evil.test\r\nX-Injected: 1/"),
      "http://'unsafe-inline'/",
      "http://evil.test\xE2\x80\xA8/",
      "http://[fe80::1%25eth0]/",
      "http://*/",
      "file:///etc/passwd",
      "no url at all",
      "",
  };
  for (const std::string& url : hostile) {
    EXPECT_EQ(content_security_policy(url), fallback) << testing::PrintToString(url);
  }
}

}  // namespace
