// The key decoder over any bytes and pauses: every byte yields at most two
// keys, a pause always closes the open sequence, and neither a line feed
// nor Delete ever comes through as itself.
#include "fuzz_input.hpp"
#include "key_decoder.hpp"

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
            if (key->kind == console::Key::Kind::Byte && (key->byte == 127 || key->byte == '\n')) {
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
