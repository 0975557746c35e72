#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.hpp"

namespace tavro::test {

// One message as the push service received it, with its VAPID check.
struct PushDelivery {
  RecordedRequest request;
  bool vapid_valid = false;
  std::string vapid_problem;  // why the token was refused, empty when valid
  nlohmann::json claims;      // the token's claims when it could be read
  std::string public_key;     // the k= of the Authorization header
};

// A stand-in for a browser's push service on https://127.0.0.1:{port}, with a certificate of a
// test CA made with the openssl command for this instance (trust it through ca_file()). Every
// POST is checked as a push service checks it: the VAPID token's ES256 signature under the k=
// key, `aud` equal to the service's origin, and `exp` in the future and at most 24 hours ahead.
// Answers 201 unless told otherwise.
class FakePushService {
 public:
  FakePushService();
  ~FakePushService();
  FakePushService(const FakePushService&) = delete;
  FakePushService& operator=(const FakePushService&) = delete;

  std::string origin() const;  // "https://127.0.0.1"
  std::string endpoint(const std::string& path = "/push/device-1") const;
  const std::filesystem::path& ca_file() const;

  // The status of every later answer; a refused VAPID token always gets 403.
  void answer_with(std::uint16_t status);
  std::vector<PushDelivery> deliveries() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavro::test
