/* Native step and series functions of the stepping benchmark: a cw_laser kernel feeding an mzm kernel. */
#include <stdint.h>

typedef struct {
    double re;
    double im;
} complex_value;

typedef int64_t (*step_function)(const complex_value*, complex_value*, int64_t, int64_t, int64_t, void*, double*,
                                 complex_value*);

/* The context: both library kernels with their state arrays, filled by the benchmark from the
 * `_native_step` tuples of the steppers bound to them (those steppers keep the arrays alive). */
typedef struct {
    step_function laser;
    double* laser_state;
    complex_value* laser_cstate;
    step_function modulator;
    double* modulator_state;
    complex_value* modulator_cstate;
} chain;

/* Keys: 0 the electrical drive, 1 the optical output. The laser's light enters the modulator at
 * port A; nothing enters at port B, so the light leaving at B is the received output. */
int64_t chain_step(const complex_value* in, complex_value* out, int64_t time_index, int64_t update_state,
                   int64_t shutdown, void* context, double* state, complex_value* cstate) {
    const chain* c = (const chain*)context;
    (void)state;
    (void)cstate;
    const complex_value dark = {0.0, 0.0};
    complex_value light;
    int64_t rc = c->laser(&dark, &light, time_index, update_state, shutdown, 0, c->laser_state, c->laser_cstate);
    if (rc != 0) return rc;
    const complex_value modulator_in[3] = {light, dark, in[0]};
    complex_value modulator_out[3];
    rc = c->modulator(modulator_in, modulator_out, time_index, update_state, shutdown, 0, c->modulator_state,
                      c->modulator_cstate);
    if (rc != 0) return rc;
    out[0] = dark;
    out[1] = modulator_out[1];
    return 0;
}

int64_t chain_series(const complex_value* in, complex_value* out, int64_t count, int64_t first_index,
                     int64_t shutdown, void* context, double* state, complex_value* cstate, int64_t* failed) {
    for (int64_t j = 0; j < count; ++j) {
        const int64_t rc = chain_step(in + 2 * j, out + 2 * j, first_index + j, 1, shutdown && j == count - 1,
                                      context, state, cstate);
        if (rc != 0) {
            *failed = j;
            return rc;
        }
    }
    return 0;
}
