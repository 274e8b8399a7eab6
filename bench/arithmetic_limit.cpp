// The arithmetic limit of recursive filtering on this machine: one complex multiply-add per pole and
// path per sample, in the tightest loop the compiler makes of it. Prints the best of three passes
// in seconds. Usage: arithmetic_limit PATHS POLES SAMPLES
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: arithmetic_limit PATHS POLES SAMPLES\n");
        return 2;
    }
    const long paths = std::atol(argv[1]);
    const long poles = std::atol(argv[2]);
    const long samples = std::atol(argv[3]);
    const long n = paths * poles;
    // Split real and imaginary parts, so that every lane of a vector does the same work.
    std::vector<double> ar(n), ai(n), xr(n), xi(n);
    for (long k = 0; k < n; ++k) {
        ar[k] = 0.9 * (k % 7 + 1) / 8.0;
        ai[k] = 0.1 * (k % 5) / 5.0;
    }
    std::vector<double> ur(samples), ui(samples);
    for (long s = 0; s < samples; ++s) {
        ur[s] = (s % 13) * 0.01 - 0.06;
        ui[s] = (s % 11) * 0.01 - 0.05;
    }
    double best = 1e300;
    double keep = 0;
    for (int pass = 0; pass < 3; ++pass) {
        std::fill(xr.begin(), xr.end(), 0.0);
        std::fill(xi.begin(), xi.end(), 0.0);
        const auto start = std::chrono::steady_clock::now();
        for (long s = 0; s < samples; ++s) {
            const double u_r = ur[s];
            const double u_i = ui[s];
            double* __restrict pr = xr.data();
            double* __restrict pi = xi.data();
            const double* __restrict qr = ar.data();
            const double* __restrict qi = ai.data();
            for (long k = 0; k < n; ++k) {
                const double r = qr[k] * pr[k] - qi[k] * pi[k] + u_r;
                const double i = qr[k] * pi[k] + qi[k] * pr[k] + u_i;
                pr[k] = r;
                pi[k] = i;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        for (long k = 0; k < n; ++k) keep += xr[k] + xi[k];
    }
    // The states are printed so that the loop cannot be dropped as dead.
    std::printf("%.6f %g\n", best, keep);
    return 0;
}
