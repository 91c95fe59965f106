// Any bytes: reading either fails with PacketError or gives a packet that
// writes, reads back and writes again to the same bytes.

#include "platform/db/errors.h"
#include "platform/db/packet.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    db::Packet packet;
    try {
        packet = db::readPacket(input);
    } catch (const db::PacketError &) {
        return 0;
    }
    std::string binary;
    try {
        binary = db::writeBinaryPacket(packet);
    } catch (const db::PacketError &) {
        return 0; // e.g. text that Windows-1251 cannot hold
    }
    // What we wrote must read back and write again unchanged.
    db::Packet again = db::readBinaryPacket(binary);
    if (db::writeBinaryPacket(again) != binary)
        std::abort();
    try {
        std::string xmlText = db::writeXmlPacket(again, db::XmlEncoding::Utf8);
        db::Packet fromXml = db::readXmlPacket(xmlText);
        (void)db::writeBinaryPacket(fromXml);
    } catch (const db::PacketError &) {
    }
    return 0;
}
