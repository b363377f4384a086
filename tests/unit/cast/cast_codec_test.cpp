// The receiver channel's framing and payloads, the content-type rule, and the DNS reader and
// writer that discovery stands on, against byte fixtures.
#include "services/playback/chromecast_cast_service.h"
#include "services/playback/chromecast_codec.h"
#include "services/playback/chromecast_discovery.h"
#include "utils/json.h"

#include <gtest/gtest.h>

namespace C = ChromecastCodec;

// Pins the wire format byte by byte, so a changed field number, order or length prefix shows up
// here. The fields holding zero are expected on the wire too (08 00 and 28 00), not left out as
// defaults.
TEST(CastCodec, FrameIsBigEndianLengthThenTheProtobufBytes)
{
    const auto m = C::message("sender-0", "receiver-0", "urn:x", R"({"type":"PING"})");
    // The expected body takes its zero bytes from fromHex because a plain literal appended to a
    // QByteArray ends at its first NUL.
    const QByteArray frame = C::encodeFrame(m);
    // Field 1 varint 0, fields 2-4 strings, field 5 varint 0, field 6 string.
    const QByteArray body = QByteArray::fromHex("0800")
                            + "\x12\x08"
                              "sender-0"
                            + "\x1a\x0a"
                              "receiver-0"
                            + "\x22\x05"
                              "urn:x"
                            + QByteArray::fromHex("2800")
                            + "\x32\x0f"
                              R"({"type":"PING"})";
    // The prefix counts the body only, without its own four bytes: 2 + 10 + 12 + 7 + 2 + 17 = 50 =
    // 0x32, where each string field costs a tag byte, a length byte and its text.
    EXPECT_EQ(frame.left(4), QByteArray::fromHex("00000032"));
    EXPECT_EQ(frame.mid(4).toHex(), body.toHex());
    EXPECT_EQ(body.size(), 0x32);
}

TEST(CastCodec, ReaderReassemblesSplitAndJoinedFrames)
{
    const QByteArray a = C::encodeFrame(C::message("s", "d", "n", "one"));
    const QByteArray b = C::encodeFrame(C::message("s", "d", "n", "two"));
    // The cuts run from 0 to the full size inclusive, so one of the two appends is empty at either
    // end, and others fall inside a length prefix or a body.
    const QByteArray both = a + b;
    // Every split point of two frames written back to back.
    for (int cut = 0; cut <= both.size(); ++cut) {
        // A fresh reader for each cut, since it carries buffered bytes from one append to the
        // next.
        C::FrameReader r;
        QStringList got;
        r.append(both.left(cut));
        // Draining before the second append makes next() meet a partial frame. It has to return
        // nothing and keep those bytes, or the second half could not complete the message.
        while (auto m = r.next())
            got << QString::fromStdString(m->payload_utf8());
        r.append(both.mid(cut));
        while (auto m = r.next())
            got << QString::fromStdString(m->payload_utf8());
        EXPECT_EQ(got, QStringList({"one", "two"})) << cut;
        // An incomplete frame is a reason to wait, not an error.
        EXPECT_FALSE(r.failed());
    }
}

TEST(CastCodec, MessagesOverSixtyFourKibAreRefusedBothWays)
{
    // The payload alone is exactly 65536 bytes, so the remaining fields push the encoded body over
    // the limit.
    const QByteArray big(64 * 1024, 'x');
    EXPECT_THROW(C::encodeFrame(C::message("s", "d", "n", big)), std::length_error);

    C::FrameReader r;
    // 0x00010001 is 65537, one over 64 KiB. Only 100 bytes follow, so the refusal has to come from
    // the announced length and not from waiting for the whole body.
    r.append(QByteArray::fromHex("00010001") + QByteArray(100, 'x')); // 65537 announced
    EXPECT_FALSE(r.next());
    EXPECT_TRUE(r.failed());
    // A valid frame after the failure must not revive the reader: the position of the next frame
    // is no longer known once a length has been rejected.
    r.append(C::encodeFrame(C::message("s", "d", "n", "later")));
    EXPECT_FALSE(r.next()); // stays failed
}

TEST(CastCodec, GarbageIsAnErrorNotAMessage)
{
    C::FrameReader r;
    // The frame is complete, three bytes announced and three present, so this is not the waiting
    // case. Each ff has its continuation bit set, so the first protobuf tag never ends and parsing
    // fails.
    r.append(QByteArray::fromHex("00000003ffffff"));
    EXPECT_FALSE(r.next());
    EXPECT_TRUE(r.failed());
}

TEST(CastCodec, LaunchAndLoadPayloadsKeepKeyOrderAndTheRealZero)
{
    // The expected order is not alphabetical (type comes before appId), so the comparison only
    // holds while Json iterates in document order.
    const Json launch = Json::parse(C::launchPayload(1).toStdString());
    std::vector<std::string> keys;
    for (auto it = launch.begin(); it != launch.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"type", "appId", "requestId"}));
    EXPECT_EQ(launch["appId"], "CC1AD845");

    const QByteArray text = C::loadPayload("https://h/v.mp4?t=1", "video/mp4", "Başlık \"x\"", 2);
    // Checked on the raw text because 0 and 0.0 compare equal once parsed. The title passed in
    // also carries quotes and non-ASCII letters, to exercise escaping and UTF-8.
    EXPECT_TRUE(text.contains(R"("currentTime":0.0)")) << text.toStdString();
    const Json load = Json::parse(text.toStdString());
    keys.clear();
    for (auto it = load.begin(); it != load.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"type", "media", "autoplay", "currentTime", "requestId"}));
    keys.clear();
    for (auto it = load["media"].begin(); it != load["media"].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"contentId", "streamType", "contentType", "metadata"}));
    EXPECT_EQ(load["media"]["contentId"], "https://h/v.mp4?t=1");
    EXPECT_EQ(load["media"]["streamType"], "BUFFERED");
    // Compares the whole object, so an extra or missing metadata member fails as well as a damaged
    // title.
    EXPECT_EQ(load["media"]["metadata"], Json::parse(R"({"metadataType":0,"type":0,"title":"Başlık \"x\""})"));
    EXPECT_TRUE(load["currentTime"].is_number_float());
    EXPECT_EQ(load["autoplay"], true);
}

// The rows show two kinds of match, both ignoring case. The m3u8 and mpd markers count even with a
// query or more path behind them, while webm and mkv count only at the very end: "v.webm" is
// video/webm but "v.webm?x" falls back to video/mp4, as does an empty URL.
TEST(CastService, GuessContentType)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://cdn/x/Master.M3U8?token=1", "application/x-mpegURL"},
        {"https://cdn/a.mpd/seg/1", "application/dash+xml"},
        {"https://cdn/v.webm", "video/webm"},
        {"https://cdn/v.webm?x", "video/mp4"},
        {"https://cdn/v.MKV", "video/x-matroska"},
        {"https://cdn/v.mkv#t", "video/mp4"},
        {"http://cdn/v.mp4", "video/mp4"},
        {"a.mk", "video/mp4"},
        {"", "video/mp4"},
    };
    for (auto [url, type] : cases)
        EXPECT_EQ(ChromecastCastService::guessContentType(url), type) << url;
}

TEST(CastService, TimeoutTextUsesTheNonBreakingHyphen)
{
    // Compared as UTF-8 bytes because U+2011 (e2 80 91) looks like an ordinary hyphen in source.
    // The literal is split before "Fi" since F is a hex digit and would be read as part of the
    // \x91 escape.
    EXPECT_EQ(ChromecastCastService::kTimeoutMessage.toUtf8(),
              QByteArray("TV yan\xc4\xb1t vermedi. Ayn\xc4\xb1 Wi\xe2\x80\x91"
                         "Fi ve Chromecast a\xc3\xa7\xc4\xb1k m\xc4\xb1?"));
    EXPECT_EQ(TimeoutException(ChromecastCastService::kTimeoutMessage).toString(),
              "TimeoutException: " + ChromecastCastService::kTimeoutMessage);
}

TEST(CastDiscovery, DisplayNameRule)
{
    using M = QMap<QString, QString>;
    // With both keys present the result is "md - fn"; with one of them it is that value alone, and
    // with neither it is the service name.
    EXPECT_EQ(chromecastDisplayName("svc", M {{"md", "Chromecast"}, {"fn", "Salon"}}), "Chromecast - Salon");
    // QMap sorts by key, so the order in which the pairs are written cannot reach the function.
    EXPECT_EQ(chromecastDisplayName("svc", M {{"fn", "Salon"}, {"md", "Chromecast"}}), "Chromecast - Salon");
    EXPECT_EQ(chromecastDisplayName("svc", M {{"md", "Google TV"}}), "Google TV");
    EXPECT_EQ(chromecastDisplayName("svc", M {{"fn", "Yatak odası"}}), "Yatak odası");
    EXPECT_EQ(chromecastDisplayName("svc", M {{"id", "abc"}}), "svc");
    EXPECT_EQ(chromecastDisplayName("svc", M {}), "svc");
}

TEST(CastDiscovery, QueryBytes)
{
    // The expected bytes are a 12-byte header with only the question count set to 1, the three
    // length-prefixed labels, the closing zero label, then type 000c (PTR) and class 0001 (IN).
    const QByteArray q = Dns::buildQuery({{{"_googlecast", "_tcp", "local"}, Dns::PTR}});
    EXPECT_EQ(q.toHex(), (QByteArray::fromHex("000000000001000000000000") + "\x0b_googlecast\x04_tcp\x05local"
                          + QByteArray::fromHex("00000c0001"))
                             .toHex());
}

namespace {
// A response as receivers send it: PTR answer, SRV/TXT/A additionals, names compressed.
QByteArray responseFixture()
{
    // Flags 8400 mark an authoritative response; the counts are one answer and three additionals.
    // The header takes 12 bytes, which is why the first name starts at offset 12.
    QByteArray d = QByteArray::fromHex("000084000000000100000003");
    // 12: _googlecast._tcp.local
    d += "\x0b_googlecast\x04_tcp\x05local";
    // The explicit length keeps the embedded zeros: root label, type PTR, class IN and a TTL of
    // 120 s.
    d += QByteArray("\x00\x00\x0c\x00\x01\x00\x00\x00\x78", 9);
    // PTR rdata: "Chromecast-1" + pointer to 12 -> 15 bytes
    d += QByteArray("\x00\x0f", 2)
         + "\x0c"
           "Chromecast-1"
         + QByteArray("\xc0\x0c", 2);
    // The buffer is 61 bytes long here, so the instance name starts at 46. Later pointers write
    // such offsets as a single byte after c0, which works only while they stay below 256.
    const int instance = d.size() - 15; // offset of the instance name
    // SRV for the instance: priority 0, weight 0, port 8009, target "tv.local" (local by pointer)
    d += QByteArray("\xc0", 1) + char(instance) + QByteArray("\x00\x21\x80\x01\x00\x00\x00\x78", 8);
    // The rdata is 11 bytes: six for priority, weight and port (0x1f49 = 8009), three for "tv" and
    // two for a pointer to 0x1d = 29, where "local" begins inside the first name. Inserting bytes
    // before it would break that fixed offset.
    d += QByteArray("\x00\x0b", 2) + QByteArray("\x00\x00\x00\x00\x1f\x49", 6) + "\x02tv" + QByteArray("\xc0\x1d", 2);
    // Steps back over the target just written, 3 + 2 bytes, to offset 79, so the A record can
    // reuse "tv.local".
    const int host = d.size() - 5;
    // TXT: md=Chromecast, fn=Salon, a flag without value
    const QByteArray txt = QByteArray("\x0dmd=Chromecast\x08"
                                      "fn=Salon\x04"
                                      "flag",
                                      28);
    d += QByteArray("\xc0", 1) + char(instance) + QByteArray("\x00\x10\x80\x01\x00\x00\x11\x94", 8);
    d += QByteArray("\x00", 1) + char(txt.size()) + txt;
    // A for tv.local
    d += QByteArray("\xc0", 1) + char(host)
         + QByteArray("\x00\x01\x80\x01\x00\x00\x00\x78\x00\x04\xc0\xa8\x01\x17", 14);
    return d;
}
} // namespace

TEST(CastDiscovery, ParsesCompressedResponse)
{
    const auto m = Dns::parse(responseFixture());
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isResponse);
    // An assertion, because the lines below index all four records; they are expected in wire
    // order, the answer first.
    ASSERT_EQ(m->records.size(), 4);
    EXPECT_EQ(m->records[0].type, Dns::PTR);
    EXPECT_EQ(m->records[0].target, QStringList({"Chromecast-1", "_googlecast", "_tcp", "local"}));
    EXPECT_EQ(m->records[1].type, Dns::SRV);
    // This name takes two jumps: the pointer to 46 reads "Chromecast-1", then the pointer found
    // there leads on to 12.
    EXPECT_EQ(m->records[1].name, m->records[0].target);
    EXPECT_EQ(m->records[1].port, 8009);
    EXPECT_EQ(m->records[1].target, QStringList({"tv", "local"}));
    EXPECT_EQ(m->records[2].txt.value("md"), "Chromecast");
    EXPECT_EQ(m->records[2].txt.value("fn"), "Salon");
    // A TXT string without "=" still yields a key, so presence is tested and not a value.
    EXPECT_TRUE(m->records[2].txt.contains("flag"));
    EXPECT_EQ(m->records[3].name, QStringList({"tv", "local"}));
    EXPECT_EQ(m->records[3].address, QHostAddress("192.168.1.23"));
}

TEST(CastDiscovery, MalformedDatagramsAreDroppedNotRead)
{
    // The header promises four records, so each shorter prefix, from the empty one up to one byte
    // less than the full datagram, must yield no message at all, not a partial one.
    const QByteArray good = responseFixture();
    // Every truncation fails cleanly.
    for (int n = 0; n < good.size(); ++n)
        EXPECT_FALSE(Dns::parse(good.left(n))) << n;
    // A name pointing at itself, and one pointing forward.
    QByteArray loop = QByteArray::fromHex("000084000000000100000000") + QByteArray::fromHex("c00c000c0001000000780000");
    // The pointer c00c sits at offset 12 and names offset 12, so a reader that simply followed it
    // would never finish.
    EXPECT_FALSE(Dns::parse(loop));
    QByteArray forward
        = QByteArray::fromHex("000084000000000100000000") + QByteArray::fromHex("c020000c0001000000780000");
    // c020 names offset 32, beyond both the pointer at 12 and the end of the 24-byte datagram.
    EXPECT_FALSE(Dns::parse(forward));
    // An rdata length past the end.
    QByteArray longRdata = QByteArray::fromHex("00008400000000010000000000000c000100000078ffff");
    // The record announces ffff = 65535 bytes of rdata and the datagram ends right there.
    EXPECT_FALSE(Dns::parse(longRdata));
}
