/* The floor of the driver's render: FluidSynth set up as the driver sets it up (rate, gain,
 * samples loaded as presets are chosen, render threads at normal priority), the song played
 * by FluidSynth's own MIDI file player, rendered into 4096-frame buffers with the effects mixed
 * into the dry signal, and thrown away. What kadenzo-render spends beyond this is ours.
 *
 * Usage: render-floor SOUNDFONT SONG.mid [THREADS] */
#include <fluidsynth.h>

#include <stdio.h>
#include <stdlib.h>

enum { Frames = 4096 };

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: render-floor SOUNDFONT SONG.mid [THREADS]\n");
        return 2;
    }
    const int threads = argc == 4 ? atoi(argv[3]) : 1;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100);
    fluid_settings_setnum(settings, "synth.gain", 0.3);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    if (threads > 1) {
        fluid_settings_setint(settings, "synth.cpu-cores", threads);
        fluid_settings_setint(settings, "audio.realtime-prio", 0);
    }
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == NULL || fluid_synth_sfload(synth, argv[1], 1) == FLUID_FAILED) {
        fprintf(stderr, "render-floor: cannot load %s\n", argv[1]);
        return 1;
    }
    fluid_player_t* player = new_fluid_player(synth);
    if (player == NULL || fluid_player_add(player, argv[2]) != FLUID_OK ||
        fluid_player_play(player) != FLUID_OK) {
        fprintf(stderr, "render-floor: cannot play %s\n", argv[2]);
        return 1;
    }
    static float left[Frames], right[Frames];
    unsigned long long blocks = 0;
    while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING) {
        for (int i = 0; i < Frames; ++i) {
            left[i] = right[i] = 0.0f;
        }
        float* dry[2] = {left, right};
        float* fx[4] = {left, right, left, right};
        fluid_synth_process(synth, Frames, 4, fx, 2, dry);
        ++blocks;
    }
    fprintf(stderr, "render-floor: %llu buffers of %d frames\n", blocks, Frames);
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return 0;
}
