/*
 * Field tables for push subscriptions, their notification preferences, the subscribe request body
 * and the stored VAPID key pair. decode_subscription reads a stored subscription from text, and
 * prefs_to_value gives the value form of the preferences.
 */
#include "records/push.hpp"

#include "records/record_codec.hpp"

namespace tavro {

template <>
struct Record<Prefs> {
  using T = Prefs;
  static constexpr std::string_view name = "Prefs";
  static constexpr auto fields = std::tuple{
      req("soon_minutes", &T::soon_minutes),
      req("live", &T::live),
      req("requests", &T::requests),
      req("problems", &T::problems),
  };
};

template <>
struct Record<Subscription> {
  using T = Subscription;
  static constexpr std::string_view name = "Subscription";
  // last_sent is the only dflt entry, while every other stored member is req.
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("endpoint", &T::endpoint),
      req("p256dh", &T::p256dh),
      req("auth", &T::auth),
      req("prefs", &T::prefs),
      req("label", &T::label),
      req("created_at", &T::created_at),
      dflt("last_sent", &T::last_sent),
  };
};

template <>
struct Record<Keys> {
  using T = Keys;
  static constexpr std::string_view name = "Keys";
  // Nested under "keys" in SubscribeInput, matching the endpoint and keys shape of a browser's Web
  // Push subscription.
  static constexpr auto fields = std::tuple{req("p256dh", &T::p256dh), req("auth", &T::auth)};
};

template <>
struct Record<SubscribeInput> {
  using T = SubscribeInput;
  static constexpr std::string_view name = "SubscribeInput";
  static constexpr auto fields = std::tuple{
      req("endpoint", &T::endpoint),
      req("keys", &T::keys),
      opt("prefs", &T::prefs),
      dflt("label", &T::label),
  };
};

template <>
struct Record<VapidRecord> {
  using T = VapidRecord;
  static constexpr std::string_view name = "VapidRecord";
  // private_key holds the sealed text described in the header, not the raw scalar.
  static constexpr auto fields =
      std::tuple{req("public_key", &T::public_key), req("private_key", &T::private_key)};
};

JsonResult<Subscription> decode_subscription(std::string_view text) {
  return read_text<Subscription>(text);
}
nlohmann::json prefs_to_value(const Prefs& prefs) { return to_value(prefs); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Prefs)
TAVRO_RECORD_CODEC(tavro::Subscription)
TAVRO_RECORD_CODEC(tavro::Keys)
TAVRO_RECORD_CODEC(tavro::SubscribeInput)
TAVRO_RECORD_CODEC(tavro::VapidRecord)
