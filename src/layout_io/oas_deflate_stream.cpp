// Deflating of CBLOCK bodies, whole or chunk by chunk on a worker thread.
#include "layout_io/oas_deflate_stream.hpp"

#include <zlib.h>

#include <algorithm>

#include "core/worker_pool.hpp"

namespace tessel::layout {

namespace {

// Output space for one deflate call, not the compression window; it is small enough for the cast
// to zlib's unsigned avail_out to keep its value.
constexpr std::size_t deflate_window = 65536;

void report(ErrorHandler& error, const char* text) {
    if (!error.has_error()) error.error(text);
}

}  // namespace

// One raw deflate stream fed piece by piece; every piece but the last goes in without a flush.
class OasBodyDeflater {
public:
    z_stream zs{};
    bool initialised = false;
    // Sticky status: any value but Z_OK left here makes later feeds return false at once,
    // including the Z_STREAM_END of a finished stream.
    int result = Z_OK;
    std::vector<uint8_t> window = std::vector<uint8_t>(deflate_window);
    std::vector<uint8_t> compressed;

    explicit OasBodyDeflater(uint8_t level) {
        // Negative window bits ask for raw deflate: a 32 KiB window with no zlib header or
        // checksum around the data.
        initialised = deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!initialised) result = Z_STREAM_ERROR;
    }
    ~OasBodyDeflater() {
        if (initialised) deflateEnd(&zs);
    }
    OasBodyDeflater(const OasBodyDeflater&) = delete;
    OasBodyDeflater& operator=(const OasBodyDeflater&) = delete;

    // False once zlib failed; later pieces are ignored.
    bool feed(const uint8_t* data, std::size_t size, bool last) {
        if (result != Z_OK) return false;
        std::size_t handed = 0;
        // Runs at least once, so an empty last piece still reaches Z_FINISH and yields a complete,
        // empty deflate stream.
        do {
            if (zs.avail_in == 0 && handed < size) {
                // zlib counts pending input in a uInt, so large data is split: 5368709120 bytes go
                // in as 4294967295 and then 1073741825.
                const std::size_t piece = std::min<std::size_t>(size - handed, 4294967295u);
                zs.next_in = const_cast<Bytef*>(data + handed);
                zs.avail_in = static_cast<uInt>(piece);
                handed += piece;
            }
            zs.next_out = window.data();
            zs.avail_out = static_cast<uInt>(deflate_window);
            // Z_FINISH may be given only when the rest of the last piece is in zlib's hands; from
            // then on the loop repeats it until Z_STREAM_END.
            result = deflate(&zs, last && handed == size ? Z_FINISH : Z_NO_FLUSH);
            compressed.insert(compressed.end(), window.begin(), window.begin() + (deflate_window - zs.avail_out));
            // Without a flush zlib stops once it has taken all input and has room to spare.
            if (!last && result == Z_OK && zs.avail_in == 0 && handed == size && zs.avail_out != 0) break;
        } while (result == Z_OK);
        if (last) return result == Z_STREAM_END;
        if (result == Z_BUF_ERROR) result = Z_OK;  // no progress possible: all input taken
        return result == Z_OK;
    }
};

OasDeflateStream::OasDeflateStream(uint8_t level_, std::size_t chunk_bytes_)
    : level(level_), chunk_bytes(std::max<std::size_t>(chunk_bytes_, 1)), use_worker(kernel_threads() > 1) {}

// Needed when finish was never called: destroying a joinable std::thread terminates the program.
// The worker empties the queue before it ends.
OasDeflateStream::~OasDeflateStream() {
    if (worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        ready.notify_one();
        worker.join();
    }
}

// Reports nothing itself: a compression failure stays in the deflater or worker_failed until
// finish. Chunks are not cut to size: 90 bytes held plus a write of 50, with chunk_bytes 100, go
// out as 140.
bool OasDeflateStream::write(const uint8_t* data, std::size_t size, ErrorHandler&) {
    if (size > 0) current.insert(current.end(), data, data + size);
    if (current.size() >= chunk_bytes) hand_off();
    return true;
}

void OasDeflateStream::hand_off() {
    if (!use_worker) {
        if (!deflater) deflater = std::make_unique<OasBodyDeflater>(level);
        deflater->feed(current.data(), current.size(), false);
        current.clear();
        return;
    }
    if (!worker.joinable()) {
        // Made before the thread starts, since run uses it without a null check. From here until
        // the join only the worker touches it.
        deflater = std::make_unique<OasBodyDeflater>(level);
        worker = std::thread([this] { run(); });
    }
    std::vector<uint8_t> chunk;
    chunk.reserve(chunk_bytes + 16);
    chunk.swap(current);
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(chunk));
    }
    ready.notify_one();
}

void OasDeflateStream::run() {
    for (;;) {
        std::vector<uint8_t> chunk;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [this] { return ending || !queue.empty(); });
            // Ending alone does not stop the worker; it leaves only when the queue is empty too,
            // so no queued chunk is dropped.
            if (queue.empty()) return;
            chunk = std::move(queue.front());
            queue.pop_front();
        }
        // Nothing may escape the thread; finish reports the failure once the worker is joined.
        if (worker_failed) continue;
        try {
            deflater->feed(chunk.data(), chunk.size(), false);
        } catch (...) {
            worker_failed = true;
        }
    }
}

bool OasDeflateStream::finish(std::vector<uint8_t>& compressed, ErrorHandler& error) {
    if (!deflater) return deflate_oas_body(current, level, compressed, error);
    if (worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        ready.notify_one();
        // The join makes the worker's writes visible and leaves the deflater to this thread, which
        // then feeds the remaining bytes as the last piece.
        worker.join();
    }
    if (!deflater->initialised) {
        report(error, "Unable to initialize OASIS CBLOCK compression");
        return false;
    }
    if (worker_failed || !deflater->feed(current.data(), current.size(), true)) {
        report(error, "Unable to compress OASIS CBLOCK");
        return false;
    }
    compressed = std::move(deflater->compressed);
    return true;
}

bool deflate_oas_body(const std::vector<uint8_t>& body, uint8_t level, std::vector<uint8_t>& compressed,
                      ErrorHandler& error) {
    OasBodyDeflater deflater(level);
    if (!deflater.initialised) {
        report(error, "Unable to initialize OASIS CBLOCK compression");
        return false;
    }
    if (!deflater.feed(body.data(), body.size(), true)) {
        report(error, "Unable to compress OASIS CBLOCK");
        return false;
    }
    compressed = std::move(deflater.compressed);
    return true;
}

}  // namespace tessel::layout
