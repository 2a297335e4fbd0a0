// The names of the output's named temporaries: the host part, reading a name back, and which
// temporaries a run may remove.
#include "platform/temporary_names.h"

#include <gtest/gtest.h>

namespace kolamo {
namespace {

TEST(TemporaryHost, KeepsASafeShortSetOfCharacters) {
  struct Case {
    Text machine;
    Text expected;
  };
  // Letters are lowered, digits, dash and underscore stay, and any other UTF-16 unit turns into
  // one underscore, so the five odd characters of the fourth row give five underscores. An empty
  // machine name still yields "_", because an empty host is how temporaryOwner reports the earlier
  // form. The last row is both lowered and cut to the limit.
  const Case cases[] = {
      {u"build-07", u"build-07"},
      {u"Desk.Example.COM", u"desk.example.com"},
      {u"under_score", u"under_score"},
      {u"a b/c:d\\e*", u"a_b_c_d_e_"},
      {u"h\u00f4te", u"h_te"},
      {u"\U0001F600", u"__"},  // each UTF-16 unit of a character beyond the BMP
      {u"", u"_"},
      {Text(100, u'X'), Text(kMaxTemporaryHostUnits, u'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temporaryHost(c.machine), c.expected) << osBytesFromText(c.machine);
  }
}

TEST(TemporaryOwner, ReadsTheHostAndTheProcessFromTheRight) {
  struct Case {
    Text afterPrefix;
    std::optional<TemporaryOwner> expected;
  };
  // Reading from the right, the last field must be a number, the one before it is the process id,
  // and the rest is the host, dashes included: "my-host-7-0" gives 7 and "my-host". With no third
  // field the host is empty, but a leading dash as in "-4242-1" is refused.
  const Case cases[] = {
      {u"desk-4242-123456789", TemporaryOwner{u"desk", 4242}},
      {u"my-host-7-0", TemporaryOwner{u"my-host", 7}},
      {u"12-34-56", TemporaryOwner{u"12", 34}},  // a host of digits
      {u"_-1-2", TemporaryOwner{u"_", 1}},
      {u"4242-123456789", TemporaryOwner{u"", 4242}},  // the earlier form
      {u"4294967295-0", TemporaryOwner{u"", 4294967295u}},
      {u"notes", std::nullopt},
      {u"4242", std::nullopt},
      {u"4242-", std::nullopt},
      {u"-4242-1", std::nullopt},
      {u"desk-42x-1", std::nullopt},
      {u"desk-42-1x", std::nullopt},
      {u"desk--1", std::nullopt},
      {u"desk-12345678901-1", std::nullopt},  // longer than any process id
      {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TemporaryOwner> owner = temporaryOwner(c.afterPrefix);
    // A mismatch stops the test here, so the code below can dereference both optionals once owner
    // is known to hold a value.
    ASSERT_EQ(owner.has_value(), c.expected.has_value()) << osBytesFromText(c.afterPrefix);
    if (!owner) continue;
    EXPECT_EQ(owner->host, c.expected->host) << osBytesFromText(c.afterPrefix);
    EXPECT_EQ(owner->pid, c.expected->pid) << osBytesFromText(c.afterPrefix);
  }
}

TEST(TemporaryOwner, EveryHostPartReadsBack) {
  for (const Text& machine : {Text(u"-"), Text(u"9-9"), Text(u"a--b-"), Text(200, u'7'),
                              Text(u"x y"), thisTemporaryHost()}) {
    const Text host = temporaryHost(machine);
    // The host is followed by two numeric fields, as in a real name. For "9-9" the text is
    // "9-9-31337-99", which must still split before 31337 although the host looks like numbers
    // too.
    const std::optional<TemporaryOwner> owner = temporaryOwner(host + u"-31337-99");
    ASSERT_TRUE(owner) << osBytesFromText(host);
    EXPECT_EQ(owner->host, host);
    EXPECT_EQ(owner->pid, 31337u) << osBytesFromText(host);
  }
}

TEST(AbandonedTemporary, OnlyWhatIsSurelyAbandonedIsRemoved) {
  constexpr int64_t kGrace = kEarlierFormGraceSeconds;
  struct Case {
    const char* what;
    Text host;
    bool processGone;
    int64_t secondsUnwritten;
    bool abandoned;
  };
  // A name with this host needs just a dead process, even at 0 seconds. Another host's process
  // can't be judged from here, so its age doesn't matter. Without a host the grace decides as
  // well, and it is exclusive: kGrace is kept, kGrace + 1 is removed.
  const Case cases[] = {
      {"this host, process gone", u"desk", true, 0, true},
      {"this host, process running", u"desk", false, 10 * kGrace, false},
      {"other host, process id free here", u"other", true, 10 * kGrace, false},
      {"other host, named like this one", u"desk-2", true, 10 * kGrace, false},
      {"earlier form, gone, unwritten past the grace", u"", true, kGrace + 1, true},
      {"earlier form, gone, within the grace", u"", true, kGrace, false},
      {"earlier form, gone, written in the future", u"", true, -60, false},
      {"earlier form, process running", u"", false, 10 * kGrace, false},
  };
  for (const Case& c : cases) {
    // Whether the process is gone is passed in, so the id 42 needs no real process behind it.
    EXPECT_EQ(isAbandonedTemporary(TemporaryOwner{c.host, 42}, u"desk", c.processGone,
                                   c.secondsUnwritten),
              c.abandoned)
        << c.what;
  }
}

}  // namespace
}  // namespace kolamo
