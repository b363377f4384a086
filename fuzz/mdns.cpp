// The mDNS reader of the receiver search: DNS messages with name compression, pointer loops,
// lengths past the end, TXT pairs, and the display name made of them.
#include "fuzz_common.h"
#include "services/playback/chromecast_discovery.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    const std::optional<Dns::Message> message = Dns::parse(datagram);
    if (!message)
        return 0;
    for (const Dns::Record &record : message->records) {
        // No name read is longer than DNS allows (255 bytes on the wire, each at most 3 UTF-16
        // units per byte of broken UTF-8).
        require(Dns::nameKey(record.name).size() <= 3 * 255 && Dns::nameKey(record.target).size() <= 3 * 255);
        Dns::sameName(record.name, record.target);
        chromecastDisplayName(Dns::nameKey(record.name), record.txt);
    }
    return 0;
}
