// The player and its libmpv binding against the fake libmpv: what libmpv receives, and what the
// player publishes from scripted events.
#include "player_fake_mpv_fixture.h"
#include "support/async.h"
#include "utils/errors.h"

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Both failures surface at construction, as an exception that the player's own constructor lets
// through, so no object exists with only part of its functions bound.
TEST(MpvFfiTest, MissingLibraryOrExportFailsConstruction)
{
    for (const QString &path :
         {QStringLiteral(FAKE_MPV_NO_COMMAND_STRING_PATH), QStringLiteral("/nonexistent/libmpv.so.2")}) {
        MpvFfi::setLibraryPathForTesting(path);
        EXPECT_THROW(MpvFfi(), PlainException) << path.toStdString();
        NativeVideoBridge bridge;
        EXPECT_THROW(MpvNativePlayer player(&bridge), PlainException);
    }
    // The path belongs to the class, not to an object, so it would carry over into later tests in
    // this process. The checks above are EXPECTs, which do not leave the test, so a failed one
    // still lets this line run.
    MpvFfi::setLibraryPathForTesting(QString());
}

TEST_F(PlayerFakeMpvTest, BindingConvertsTextsAndFreesOnlyWhatLibmpvReturned)
{
    MpvFfi ffi;
    void *h = ffi.create();
    fake.clearLog();

    // Missing string property: null, and no mpv_free.
    EXPECT_EQ(ffi.getPropertyString(h, QStringLiteral("sub-text")), std::nullopt);
    EXPECT_TRUE(fake.calls("mpv_free").empty());

    // Texts outside ASCII pass both ways as UTF-8 unchanged; the returned text is freed once.
    const QString turkish = QStringLiteral("Çığ şöğüt İĞÜ");
    fake.setProperty("sub-text", turkish.toUtf8().constData());
    EXPECT_EQ(ffi.getPropertyString(h, QStringLiteral("sub-text")), turkish);
    ASSERT_EQ(fake.calls("mpv_free").size(), 1u);
    EXPECT_EQ(fake.calls("mpv_free")[0]["a"], "ptr");
    ffi.setPropertyString(h, QStringLiteral("sub-font"), turkish);
    EXPECT_EQ(fake.pairs("mpv_set_property_string").back(),
              (std::pair<std::string, std::string> {"sub-font", turkish.toStdString()}));

    // An unavailable int64 property is null, not 0; a present one is read with format 4.
    EXPECT_EQ(ffi.getPropertyInt64(h, QStringLiteral("track-list/count")), std::nullopt);
    fake.setProperty("track-list/count", "0");
    // The result is an optional: an empty one would not equal 0, so this check tells a list with
    // no tracks from one that cannot be read.
    EXPECT_EQ(ffi.getPropertyInt64(h, QStringLiteral("track-list/count")), 0);
    EXPECT_EQ(fake.calls("mpv_get_property").back()["b"], "4");

    // A command is a null-terminated argument array, never a command line.
    auto drain = [&] { // carries out the requests that do not wait and takes their replies
        // A timeout of 0 returns at once, and an event with the id EventNone means the queue is
        // empty.
        while (ffi._mpvWaitEvent(h, 0)->eventId != mpv::EventNone) {}
    };
    ffi.command(h, {QStringLiteral("stop")});
    // On a command line the semicolon would end the first command and the rest would be read as
    // another. As one array element the path arrives whole, space and semicolon included.
    ffi.commandAsync(h, {QStringLiteral("loadfile"), QStringLiteral("/tmp/a b;quit.mkv"), QStringLiteral("replace")});
    drain();
    EXPECT_EQ(fake.calls("mpv_command").at(0)["args"], Json::parse(R"(["stop"])"));
    EXPECT_EQ(fake.calls("mpv_command_async").at(0)["args"],
              Json::parse(R"(["loadfile","/tmp/a b;quit.mkv","replace"])"));
    EXPECT_TRUE(fake.calls("mpv_command_string").empty());

    // The requests that do not wait pass texts the same way; a read comes back in its reply event.
    ffi.setPropertyStringAsync(h, QStringLiteral("sub-font"), turkish);
    drain();
    EXPECT_EQ(fake.pairs("mpv_set_property_async").back(),
              (std::pair<std::string, std::string> {"sub-font", turkish.toStdString()}));
    ffi.getPropertyAsync(h, 77, QStringLiteral("sub-text"), mpv::FormatString);
    // libmpv keeps an event and its data valid only until the next wait on the same handle, so
    // everything below is read before any other wait.
    const mpv::Event *reply = ffi._mpvWaitEvent(h, 0);
    ASSERT_EQ(reply->eventId, mpv::EventGetPropertyReply);
    // The id given with the request comes back in the reply; it is what ties an answer to its
    // question.
    EXPECT_EQ(reply->replyUserdata, 77u);
    const auto *property = static_cast<const mpv::EventProperty *>(reply->data);
    ASSERT_EQ(property->format, mpv::FormatString);
    // For the string format the data points to a char pointer, not to the characters, hence the
    // extra dereference before decoding.
    EXPECT_EQ(QString::fromUtf8(*static_cast<const char *const *>(property->data)), turkish);
}

TEST_F(PlayerFakeMpvTest, InitSetsTheOptionTableThenObservesSixProperties)
{
    // Not initialised by the fixture, because makePlayer would clear the log of the very calls
    // checked here.
    auto player = makePlayer(false);
    player->init();
    const Pairs expected = {
        {"wid", "4242"},
        {"vo", "libmpv"},
        {"hwdec", "auto-safe"},
        {"scale", "ewa_lanczossharp"},
        {"cscale", "ewa_lanczossharp"},
        {"deband", "yes"},
        {"sigmoid-upscaling", "yes"},
        {"correct-downscaling", "yes"},
        {"video-sync", "audio"},
        {"keep-open", "yes"},
        {"idle", "yes"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"terminal", "no"},
        {"user-agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/120.0.0.0 Safari/537.36"},
        {"stream-lavf-o", "reconnect=1,reconnect_on_network_error=1,reconnect_delay_max=4"},
        {"demuxer-max-bytes", "128MiB"},
        {"demuxer-max-back-bytes", "64MiB"},
        {"vd-lavc-threads", "0"},
        {"volume", "100"},
        {"volume-max", "100"},
        {"sub-ass-override", "force"},
        {"sub-ass-force-style", "Fontname=Arial,Fontsize=40,PrimaryColour=&H00FFFFFF&,OutlineColour=&H00000000&,"
                                "BorderStyle=3,BackColour=&H75000000&,Outline=0,Shadow=0"},
        {"sub-font", "Arial"},
        {"sub-font-size", "40"},
        {"sub-color", "#ffffffff"},
        {"sub-back-color", "#8a000000"},
        {"sub-border-color", "#ff000000"},
        {"sub-border-size", "2"},
    };
    EXPECT_EQ(fake.pairs("mpv_set_option_string"), expected);

    std::vector<std::string> order;
    // Option writes were compared above and are left out; what remains is every other call, in
    // order, with the id and format added for the observed properties.
    for (const Json &c : fake.calls())
        if (c["fn"] != "mpv_set_option_string")
            order.push_back(
                c["fn"].get<std::string>() + (c.contains("a") ? " " + c["a"].get<std::string>() : "")
                + (c.contains("b") && c["fn"] == "mpv_observe_property" ? " " + c["b"].get<std::string>() : ""));
    // The last part of an observe entry is reply id, then format. "time-pos 1/5" is id 1 as a
    // double (5); 3 is a flag, 4 an int64 and 1 a string. The ids are what pushDouble(1, ...) or
    // pushFlag(3, ...) use in the other tests, so renumbering here breaks those too.
    const std::vector<std::string> expectedOrder = {"mpv_create",
                                                    "mpv_initialize",
                                                    "mpv_request_log_messages error",
                                                    "mpv_observe_property time-pos 1/5",
                                                    "mpv_observe_property duration 2/5",
                                                    "mpv_observe_property pause 3/3",
                                                    "mpv_observe_property volume 4/5",
                                                    "mpv_observe_property eof-reached 5/3",
                                                    "mpv_observe_property track-list/count 6/4",
                                                    "mpv_observe_property sub-text 7/1"};
    EXPECT_EQ(order, expectedOrder);
    EXPECT_TRUE(player->isInitialized());

    // A second init sets and observes nothing.
    fake.clearLog();
    // Observing again would make libmpv report each change twice.
    player->init();
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(PlayerFakeMpvTest, WithoutHandleEveryOperationDoesNothing)
{
    for (int failure : {0, 1}) {
        SCOPED_TRACE(failure ? "initialize fails" : "create fails");
        fake.reset();
        fake.logOffset = 0;
        // Both switches are written in each round, so the second round does not inherit the failed
        // create of the first.
        fake.setCreateFails(failure == 0);
        fake.setInitializeStatus(failure == 1 ? -1 : 0);
        auto player = makePlayer(false);
        player->init();
        EXPECT_FALSE(player->isInitialized());
        EXPECT_EQ(player->handle(), nullptr);
        EXPECT_TRUE(fake.calls("mpv_observe_property").empty());
        // When create fails there is no handle to give back. When initialize fails the handle
        // already exists, so it has to be destroyed, and exactly once.
        EXPECT_EQ(fake.calls("mpv_terminate_destroy").size(), failure == 1 ? 1u : 0u);
        fake.clearLog();
        // No render context is ever made here, yet the task has to finish: without a handle open
        // must not wait for one.
        runTask(player->open(QStringLiteral("https://cdn.example.test/a.mp4")));
        player->play();
        player->seek(1s);
        player->setSubtitleStyle(30, Qt::red, Qt::black, QStringLiteral("Roboto"));
        EXPECT_EQ(player->getCurrentSubtitleText(), std::nullopt);
        fake.pushEvent(8);
        player->pollForTesting();
        // Longer than the 50 ms poll interval, so a timer left running would tick at least once
        // and show up in the checks below.
        spinFor(80);
        EXPECT_TRUE(fake.calls().empty());
        // Had the file loaded event pushed above been read, "playing true" would stand here.
        EXPECT_TRUE(published.empty());
    }
}

TEST_F(PlayerFakeMpvTest, CommandTexts)
{
    auto player = makePlayer();
    player->seek(75500ms);
    // Seek times are cut to whole milliseconds, not rounded: 999 us gives "0.000", not "0.001".
    player->seek(999us);
    // Speeds are held between 0.25 and 4: 8 goes out as "4.0", and 0.1 on the next line as "0.25".
    player->setSpeed(8);
    player->setSpeed(0.1);
    player->setSpeed(1);
    player->setSpeed(1.25);
    player->setSpeed(0.5);
    player->setVolume(100);
    player->setVolume(33.34);
    player->setVolume(150); // not clamped here
    player->setAudioTrack(2);
    // Play and pause are writes of the `pause` property, "no" to play and "yes" to pause, so they
    // appear among the properties and not among the commands.
    player->play();
    player->pause();
    player->setSubVisibility(false);
    player->stop();
    settle(*player);

    auto commands = fake.calls("mpv_command_async");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0]["args"], Json::parse(R"(["seek","75.500","absolute"])"));
    EXPECT_EQ(commands[1]["args"], Json::parse(R"(["seek","0.000","absolute"])"));
    EXPECT_EQ(commands[2]["args"], Json::parse(R"(["stop"])"));
    // Speeds keep the decimals they need but at least one, as in "1.0" and "1.25". Volumes are
    // rounded to one decimal, so 33.34 becomes "33.3". The two lists are compared apart, so this
    // test does not fix the order between a command and a property write.
    const Pairs expected = {{"speed", "4.0"}, {"speed", "0.25"},   {"speed", "1.0"},   {"speed", "1.25"},
                            {"speed", "0.5"}, {"volume", "100.0"}, {"volume", "33.3"}, {"volume", "150.0"},
                            {"aid", "2"},     {"pause", "no"},     {"pause", "yes"},   {"sub-visibility", "no"}};
    EXPECT_EQ(fake.pairs("mpv_set_property_async"), expected);
}

TEST_F(PlayerFakeMpvTest, SubtitleTrackSelectionReappliesStyleOnlyForRealTracks)
{
    auto player = makePlayer();
    // Zero and negative ids both turn subtitles off with a single write; no style follows, as
    // there is no text to apply it to.
    for (int id : {0, -1}) {
        fake.clearLog();
        player->setSubtitleTrack(id);
        settle(*player);
        EXPECT_EQ(fake.pairs("mpv_set_property_async"), (Pairs {{"sid", "no"}})) << id;
    }
    fake.clearLog();
    player->setSubtitleTrack(3);
    // Requests go out one at a time, each after the previous answer, so without settling only the
    // first few of the nine could be in the log.
    settle(*player);
    auto set = fake.pairs("mpv_set_property_async");
    // One write selects the track and eight carry the style, the same eight that
    // SubtitleStyleRules lists. The track comes first.
    ASSERT_EQ(set.size(), 9u);
    EXPECT_EQ(set[0], (std::pair<std::string, std::string> {"sid", "3"}));
    EXPECT_EQ(set[1].first, "sub-ass-override");
    EXPECT_EQ(set[8].first, "sub-border-size");
}

TEST_F(PlayerFakeMpvTest, SubtitleStyleRules)
{
    struct Case {
        const char *name;
        double size;
        QColor text, back;
        QString family;
        std::string style, font, fontSize, color, backColor, borderColor;
    };
    // Alpha 0x8A is 138. The ASS style string counts transparency instead of opacity, so it
    // carries 255 - 138 = 117, which is the 75 in &H75000000&, while libmpv's own colour option
    // keeps #8a000000.
    const QColor defaultBack(0, 0, 0, 0x8A);
    // ASS colours are written alpha, blue, green, red, with alpha inverted; libmpv's are alpha,
    // red, green, blue. In the last case text 12 34 56 with alpha 0x78 becomes &H87563412& in one
    // and #78123456 in the other. Sizes are rounded, 40.5 to 41 and 40.4 to 40. A background alpha
    // of 10 or less drops the box: BorderStyle is 1, Outline is 1 and BackColour is left out,
    // though `sub-back-color` is still written.
    const std::vector<Case> cases = {
        {"light text: opaque outline", 40, QColor(255, 255, 0), defaultBack, QStringLiteral("Roboto"),
         "Fontname=Roboto,Fontsize=40,PrimaryColour=&H0000FFFF&,OutlineColour=&H00000000&,BorderStyle=3,BackColour=&"
         "H75000000&,Outline=0,Shadow=0",
         "Roboto", "40", "#ffffff00", "#8a000000", "#ff000000"},
        {"dark text: half outline, white border", 40, QColor(0, 0, 255), defaultBack, QStringLiteral("Roboto"),
         "Fontname=Roboto,Fontsize=40,PrimaryColour=&H00FF0000&,OutlineColour=&H7F000000&,BorderStyle=3,BackColour=&"
         "H75000000&,Outline=0,Shadow=0",
         "Roboto", "40", "#ff0000ff", "#8a000000", "#ffffffff"},
        {"background alpha 10: outline style", 40.5, Qt::white, QColor(0, 0, 0, 10), QString(),
         "Fontname=Roboto,Fontsize=41,PrimaryColour=&H00FFFFFF&,OutlineColour=&H00000000&,BorderStyle=1,Outline=1,"
         "Shadow=0",
         "Roboto", "41", "#ffffffff", "#0a000000", "#ff000000"},
        {"background alpha 11: box style", 40.4, QColor(0x12, 0x34, 0x56, 0x78), QColor(0xAB, 0xCD, 0xEF, 11),
         QStringLiteral("Arial"),
         "Fontname=Arial,Fontsize=40,PrimaryColour=&H87563412&,OutlineColour=&H7F000000&,BorderStyle=3,BackColour=&"
         "HF4EFCDAB&,Outline=0,Shadow=0",
         "Arial", "40", "#78123456", "#0babcdef", "#ffffffff"},
    };
    auto player = makePlayer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearLog();
        player->setSubtitleStyle(c.size, c.text, c.back, c.family);
        settle(*player);
        // The eight names and their order are the same for each case; only the values change, and
        // the override mode and border size stay fixed even then.
        const Pairs expected
            = {{"sub-ass-override", "force"},       {"sub-ass-force-style", c.style}, {"sub-font", c.font},
               {"sub-font-size", c.fontSize},       {"sub-color", c.color},           {"sub-back-color", c.backColor},
               {"sub-border-color", c.borderColor}, {"sub-border-size", "2"}};
        EXPECT_EQ(fake.pairs("mpv_set_property_async"), expected);
    }
}

TEST_F(PlayerFakeMpvTest, EventsPublishInOrderAfterTheTick)
{
    auto player = makePlayer();
    // None of the entries has an id, so the index plus one stands in: the audio track at index 1
    // gets id 2 and the subtitle at index 2 gets id 3. The video entry counts towards the index
    // but is not published.
    fake.setProperty("track-list/count", "3");
    fake.setProperty("track-list/0/type", "video");
    fake.setProperty("track-list/1/type", "audio");
    fake.setProperty("track-list/1/lang", "tur");
    fake.setProperty("track-list/2/type", "sub");
    fake.setProperty("track-list/2/title", "Türkçe");

    fake.pushEvent(6); // start file: skipped
    fake.pushEvent(8); // file loaded
    player->pollForTesting();
    // The track list is asked for first, then the stored style goes out; the list comes in its
    // reply, within the same tick.
    const auto calls = fake.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0]["fn"], "mpv_get_property_async");
    EXPECT_EQ(calls[0]["a"], "track-list");
    EXPECT_EQ(fake.pairs("mpv_set_property_async").front().first, "sub-ass-override");
    EXPECT_EQ(published, (std::vector<std::string> {"playing true", "completed false",
                                                    "tracks MpvTrack(audio id=2 lang=tur title=null) MpvTrack(sub "
                                                    "id=3 lang=null title=Türkçe)"}));

    published.clear();
    // 1.9999 s is 1999.9 ms and is published as 1999.
    fake.pushDouble(1, 1.9999); // positions are truncated to whole ms
    fake.pushDouble(2, 30.0);
    // The property says paused while the signal says playing, so the flag is inverted: 1 gives
    // "playing false".
    fake.pushFlag(3, 1); // paused
    fake.pushFlag(3, 0);
    fake.pushDouble(4, 55.5);
    fake.pushFlag(5, 0);      // eof-reached false: nothing
    fake.pushNoValue(1, 5);   // no value: ignored
    // Id 1 is observed as a double; reading a flag's int as one would give a meaningless position,
    // so the format is checked as well as the id.
    fake.pushFlag(1, 1);      // wrong format: ignored
    fake.pushDouble(99, 1.0); // unknown reply id: ignored
    fake.pushFlag(5, 1);
    fake.pushEvent(7); // end of file
    player->pollForTesting();

    // "completed true" comes twice because two sources report it: `eof-reached` turning true, and
    // the end of file event, which adds "playing false". A listener must cope with the repeat.
    const std::vector<std::string> expected = {"position 1999", "duration 30000", "playing false",  "playing true",
                                               "volume 55.5",   "completed true", "completed true", "playing false"};
    EXPECT_EQ(published, expected);
}

TEST_F(PlayerFakeMpvTest, AnUnpauseArrivingAfterTheEndOfFileDoesNotReportPlaying)
{
    auto player = makePlayer();
    // A file libmpv cannot read: its end of file can come before the notice that `pause` went to
    // "no" (set just before the load).
    fake.pushEvent(7);
    fake.pushFlag(3, 0);
    // Both events are handled in one tick in the order pushed. Publishing the unpause would leave
    // "playing true" as the last word on a file that has already ended.
    player->pollForTesting();
    EXPECT_EQ(published, (std::vector<std::string> {"completed true", "playing false"}));

    // Once a file is loaded, pause changes are reported again.
    published.clear();
    fake.pushEvent(8);
    fake.pushFlag(3, 1);
    // The same report that published nothing above now gives "playing true": the file loaded event
    // lifted the block that the end of file had set.
    fake.pushFlag(3, 0);
    player->pollForTesting();
    EXPECT_EQ(published,
              (std::vector<std::string> {"playing true", "completed false", "playing false", "playing true"}));
}

TEST_F(PlayerFakeMpvTest, TrackRefreshRules)
{
    auto player = makePlayer();
    // Real ids win over the index fallback; a count of 0 (or none) publishes nothing.
    fake.setProperty("track-list/count", "2");
    // Ids count separately for each type, so audio and subtitle can both be 1. The index fallback
    // would have given the subtitle 2, which is how the expected text shows that the real id was
    // used.
    fake.setProperty("track-list/0/type", "audio");
    fake.setProperty("track-list/0/id", "1");
    fake.setProperty("track-list/1/type", "sub");
    fake.setProperty("track-list/1/id", "1");
    fake.pushInt64(6, 2);
    player->pollForTesting();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], "tracks MpvTrack(audio id=1 lang=null title=null) MpvTrack(sub id=1 lang=null title=null)");

    const std::string first = published[0];
    fake.setProperty("track-list/count", "0");
    fake.pushInt64(6, 0);
    player->pollForTesting();
    fake.setProperty("track-list/count", nullptr); // the list cannot be read
    // Loading also asks for the track list. The playing and completed reports still come, but the
    // unreadable list adds nothing.
    fake.pushEvent(8);
    fake.pushNoValue(6, 4);
    player->pollForTesting();
    // No second "tracks" entry: an empty or unreadable list leaves listeners with the one
    // published before.
    EXPECT_EQ(published, (std::vector<std::string> {first, "playing true", "completed false"}));

    // An answer that comes after a stop, a cancel or a newer open is about a file gone: dropped.
    fake.setProperty("track-list/count", "2");
    for (const char *after : {"stop", "cancel", "open"}) {
        SCOPED_TRACE(after);
        published.clear();
        // Holding the replies puts the interruption between the question and its answer. In the
        // open case the new requests merely queue up; the task still finishes, since the render
        // context exists and it does not wait for the answers.
        fake.holdReplies(true);
        fake.pushInt64(6, 2);
        player->pollForTesting(); // asks for the list
        if (std::string(after) == "stop")
            player->stop();
        else if (std::string(after) == "cancel")
            player->cancelPendingOpen();
        else
            runTask(player->open(QStringLiteral("https://cdn.example.test/b.mp4")));
        fake.holdReplies(false);
        player->pollForTesting();
        // Empty also means that stop, cancel and open published nothing of their own here.
        EXPECT_EQ(published, std::vector<std::string> {});
    }
}

TEST_F(PlayerFakeMpvTest, AtMost64EventsATickAndThePollRunsByItself)
{
    auto player = makePlayer();
    for (int i = 0; i < 100; ++i)
        fake.pushDouble(1, i);
    // No event loop has run since the events were pushed, so the timer cannot have taken any
    // first. This tick publishes seconds 0 to 63, the last as "position 63000", and leaves 100 -
    // 64 = 36. The limit keeps a flood of events from holding the thread for the whole queue at
    // once.
    player->pollForTesting();
    EXPECT_EQ(published.size(), 64u);
    EXPECT_EQ(fake.pendingEvents(), 36);
    EXPECT_EQ(published.back(), "position 63000");

    // The 50 ms timer drains the rest without help.
    EXPECT_TRUE(waitUntil([&] { return published.size() == 100; }, 1000));
    EXPECT_EQ(fake.pendingEvents(), 0);
}

} // namespace
