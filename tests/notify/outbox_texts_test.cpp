/*
 * Checks the subject and body that request_mail_text builds for a refused or an accepted meeting
 * request.
 */
#include <gtest/gtest.h>

#include "notify/outbox_texts.hpp"

namespace tavro::test {
namespace {

TEST(OutboxTexts, RequestMails) {
  auto r = request_mail_text(true, "Budi", "Rapat", "Senin", "Penuh", "Kantor");
  EXPECT_EQ(r.subject, "Permintaan ditolak: Rapat");
  EXPECT_EQ(r.body,
            "Halo Budi,\n\nPermintaan meeting \"Rapat\" (Senin) tidak dapat dipenuhi.\nAlasan: "
            "Penuh\n\n\n\u2014\nPesan otomatis dari Tavro Meeting Kantor. Balas ke IT Support "
            "bila ada pertanyaan.");
  // A false first argument gives the accepted subject.
  EXPECT_EQ(request_mail_text(false, "B", "T", "W", "", "K").subject, "Permintaan diterima: T");
}

}  // namespace
}  // namespace tavro::test
