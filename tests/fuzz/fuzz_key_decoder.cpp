// The key decoder over any bytes and pauses: every byte yields at most two
// keys, a pause always closes the open sequence, and no byte that stands
// for an editing key (Enter, Backspace, the line's erase) or for nothing
// (Ctrl+Z) ever comes through as itself.
#include "fuzz_input.hpp"
#include "key_decoder.hpp"

namespace {

bool stands_for_a_key(std::uint8_t byte) {
    switch (byte) {
    case '\r':
    case '\n':
    case 8:
    case 127:
    case 19:
    case 27:
    case 25:
    case 26:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::FuzzInput input(data, size);
    fuzzing::FuzzTerminal terminal(input);
    console::KeyDecoder decoder;
    auto take = [&](int most) {
        int count = 0;
        while (auto key = decoder.next()) {
            if (++count > most) {
                std::abort();
            }
            if (key->kind == console::Key::Kind::Byte && stands_for_a_key(key->byte)) {
                std::abort();
            }
        }
    };
    while (true) {
        const auto got = terminal.read(decoder.partial() ? 50 : -1);
        if (got.status == console::Terminal::ReadStatus::End) {
            break;
        }
        if (got.status == console::Terminal::ReadStatus::Timeout) {
            decoder.expire();
            if (decoder.partial()) {
                std::abort();
            }
            take(1);
        } else {
            decoder.feed(got.byte);
            take(2);
        }
    }
    decoder.expire();
    take(1);
    return 0;
}
