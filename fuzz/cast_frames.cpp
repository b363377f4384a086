// The Cast channel's frame reader on a byte stream cut into pieces of any size: length prefixes,
// lengths over the cap, partial frames and bytes that are no message.
#include "fuzz_common.h"
#include "services/playback/chromecast_codec.h"

#include <stdexcept>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64; // the first byte picks how the stream arrives
    ChromecastCodec::FrameReader reader;
    for (size_t at = 1; at < size; at += piece) {
        reader.append(QByteArray(reinterpret_cast<const char *>(data) + at, int(std::min(piece, size - at))));
        while (const auto message = reader.next()) {
            // A message read is one the sender could send back, and reads the same again.
            QByteArray frame;
            try {
                frame = ChromecastCodec::encodeFrame(*message);
            } catch (const std::length_error &) {
                continue;
            }
            ChromecastCodec::FrameReader again;
            again.append(frame);
            const auto reread = again.next();
            require(reread && reread->SerializeAsString() == message->SerializeAsString());
        }
        if (reader.failed()) {
            require(!reader.next());
            break;
        }
    }
    return 0;
}
