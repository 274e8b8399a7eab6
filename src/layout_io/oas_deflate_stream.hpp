// A cell body that is deflated while it is still being written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "layout_io/layout_streams.hpp"

namespace tessel::layout {

class OasBodyDeflater;

// Collects a CBLOCK body. Once the body outgrows `chunk_bytes`, full chunks go to one worker
// thread that deflates them while the writer goes on encoding records; with one kernel thread
// (`kernel_threads()` when the stream is made) they are deflated on the calling thread instead.
// zlib's output does not depend on how its input is split, so the compressed bytes equal those
// of `deflate_oas_body` on the whole body. A body that never fills a chunk is deflated whole on
// the calling thread.
class OasDeflateStream : public OutputStream {
public:
    OasDeflateStream(uint8_t level, std::size_t chunk_bytes);
    ~OasDeflateStream() override;
    OasDeflateStream(const OasDeflateStream&) = delete;
    OasDeflateStream& operator=(const OasDeflateStream&) = delete;

    bool write(const uint8_t* data, std::size_t size, ErrorHandler& error) override;
    bool flush(ErrorHandler&) override { return true; }

    // Ends the body and hands over the deflated bytes. False after one report of
    // "Unable to initialize OASIS CBLOCK compression" or "Unable to compress OASIS CBLOCK".
    bool finish(std::vector<uint8_t>& compressed, ErrorHandler& error);

private:
    void hand_off();
    void run();

    uint8_t level;
    std::size_t chunk_bytes;
    std::vector<uint8_t> current;
    std::unique_ptr<OasBodyDeflater> deflater;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::vector<uint8_t>> queue;
    bool ending = false;
    bool use_worker;
    // Set by the worker only; read after it is joined.
    bool worker_failed = false;
    std::thread worker;
};

// The whole body deflated in one call (raw deflate, 32 KiB window). False after one report.
bool deflate_oas_body(const std::vector<uint8_t>& body, uint8_t level, std::vector<uint8_t>& compressed,
                      ErrorHandler& error);

}  // namespace tessel::layout
