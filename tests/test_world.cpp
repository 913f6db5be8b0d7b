// test_world.cpp - the world's rules: wave set-up and its random numbers, enemy flight, ship steps, firing, both collision tests.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "escenario.h"
#include "fixture.h"

namespace {

// Shared ground for all the rule tests below: the parameterised suites derive from it, and the
// plain cases use it directly. The tests write straight into the game's globals (enemigo, disparo,
// the vorn variables, nivel, Puntos), call one rule function and read the globals back, so each
// case depends on SetUp to wipe what the previous one left.
class Mundo : public ::testing::Test {
protected:
    // Runs once per suite, not once per test. Each derived class is a suite of its own, so audio
    // is opened and closed again for each of them.
    static void SetUpTestSuite()
    {
        // Only the mixer is needed here, to hear which sounds the rules start; nothing is drawn.
        SDL_Init(SDL_INIT_AUDIO);
        Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 1024);
    }
    static void TearDownTestSuite()
    {
        // The mixer sits on SDL's audio, so it is closed before SDL itself shuts down.
        Mix_CloseAudio();
        SDL_Quit();
    }
    void SetUp() override
    {
        fixture::resetGame();
        esc::installSounds();
        // The result is thrown away on purpose: later checks compare the whole list of sounds, so
        // anything noted before the test body must not be in it.
        esc::takeSounds();
    }
    // Every enemy gone, so a case can place just the ones it needs.
    static void vaciar()
    {
        // Writes all the slots with estado 0, which neither flies nor collides. Call it before
        // placing enemies, since it would wipe them too.
        for (Enemigo &e : enemigo)
            e = Enemigo{0, 0, 0, 0, 0, 1, 16};
    }
};

// --- Wave set-up --------------------------------------------------------------------------------------
struct CasoOla {
    int nivel;
    // A set-up draws 28 numbers, so 28 stands for the second wave of a run without re-entries,
    // while 3 and 57 start at points that are not a multiple of a whole wave.
    int tiradasAntes;       // random numbers already drawn in the run before this set-up
};

class Oleada : public Mundo, public ::testing::WithParamInterface<CasoOla> {};

TEST_P(Oleada, SetsUpShipShotsAndEnemiesFromTheNext28RandomNumbers)
{
    // The same stretch of the sequence is walked twice: first by the reference, then, after
    // seeding with 1 again and skipping the same count, by the game. The number drawn right after
    // the reference is kept, so that the last check can tell whether Inicializar drew as many.
    const CasoOla caso = GetParam();
    std::srand(1);
    for (int i = 0; i < caso.tiradasAntes; i++)
        std::rand();
    std::vector<Enemigo> quiero = esc::expectedWave(caso.nivel);
    const int siguiente = std::rand();

    std::srand(1);
    for (int i = 0; i < caso.tiradasAntes; i++)
        std::rand();
    nivel = caso.nivel;
    // Ship, shots and enemies are first filled with values a fresh wave does not have, so a field
    // that Inicializar forgot to write would show up instead of passing by luck.
    vornX = 300; vornY = 40; vornIX = 5; vornIY = -5;
    for (int i = 0; i < 5; i++)
        disparo[i] = Disparo{100 + i, 200 + i, 1, 16};
    for (Enemigo &e : enemigo)
        e = Enemigo{1, 2, 3, 4, 0, 9, 1};
    Inicializar();

    EXPECT_EQ(vornX, 10);
    EXPECT_EQ(vornY, 220);
    EXPECT_EQ(vornIX, 0);
    EXPECT_EQ(vornIY, 0);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(disparo[i].activo, 0) << "shot " << i;
        // Only the flag is reset; the rest of the slot keeps what it held.
        EXPECT_EQ(disparo[i].x, 100 + i) << "shot " << i;
        EXPECT_EQ(disparo[i].y, 200 + i) << "shot " << i;
    }
    for (int i = 0; i < 14; i++) {
        const Enemigo &e = enemigo[i], &q = quiero[i];
        EXPECT_EQ(e.x, q.x) << "enemy " << i;
        EXPECT_EQ(e.y, q.y) << "enemy " << i;
        EXPECT_EQ(e.ix, q.ix) << "enemy " << i;
        EXPECT_EQ(e.iy, q.iy) << "enemy " << i;
        EXPECT_EQ(e.estado, 1) << "enemy " << i;
        EXPECT_EQ(e.tipo, q.tipo) << "enemy " << i;
        EXPECT_EQ(e.tam, 16) << "enemy " << i;
        // The ranges follow from the rule; they guard the reference above as much as the game.
        int extra = q.tipo == 3 ? 3 : 0;
        // Speed is a draw of 0 to 9 plus 4, plus the level, plus 3 for kind 3. On level 7 that
        // gives 11 to 20 for ordinary enemies and 14 to 23 for bouncers.
        EXPECT_GE(e.ix, 4 + caso.nivel + extra) << "enemy " << i;
        EXPECT_LE(e.ix, 13 + caso.nivel + extra) << "enemy " << i;
        EXPECT_GE(e.iy, 0) << "enemy " << i;
        EXPECT_LE(e.iy, 6) << "enemy " << i;
    }
    // If the set-up drew 27 numbers, this would return the 28th instead of the 29th. A changed
    // count would also shift all the random numbers that follow in a run.
    EXPECT_EQ(std::rand(), siguiente) << "a set-up draws exactly 28 random numbers";
}

INSTANTIATE_TEST_SUITE_P(Niveles, Oleada,
                         ::testing::Values(CasoOla{0, 0}, CasoOla{1, 28}, CasoOla{7, 3}, CasoOla{0, 57}));

TEST_F(Mundo, FirstWaveOfEveryRunIsTheSame)
{
    // An unseeded program starts from the sequence of seed 1; the first wave must come from it.
    Inicializar();
    // A copy is needed because the second Inicializar overwrites the same global array.
    std::vector<Enemigo> primera(enemigo, enemigo + 14);
    fixture::resetGame();
    Inicializar();
    for (int i = 0; i < 14; i++) {
        EXPECT_EQ(enemigo[i].ix, primera[i].ix) << "enemy " << i;
        EXPECT_EQ(enemigo[i].iy, primera[i].iy) << "enemy " << i;
    }
    // The two waves agreeing only shows that a reset repeats itself; comparing with the reference
    // from seed 1 also pins down which sequence it is.
    std::srand(1);
    std::vector<Enemigo> quiero = esc::expectedWave(0);
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(enemigo[i].ix, quiero[i].ix) << "enemy " << i;
}

// --- Enemy flight --------------------------------------------------------------------------------------
struct CasoVuelo {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and hold only letters, digits and underscores.
    const char *nombre;
    Enemigo antes;
    // When true, the expected x, y and iy are not looked at and the table leaves them at 0; the
    // expected values come from the random numbers instead.
    bool reentra;                   // re-enters from the right with fresh random numbers
    Sint32 x, y, iy;                // afterwards, when it does not re-enter
};
// GoogleTest finds this overload by the parameter's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const CasoVuelo &c, std::ostream *os) { *os << c.nombre; }

class Vuelo : public Mundo, public ::testing::WithParamInterface<CasoVuelo> {};

TEST_P(Vuelo, MovesBouncesAndReenters)
{
    const CasoVuelo caso = GetParam();
    vaciar();
    // The other thirteen enemies are gone and draw nothing, so the first random number taken in
    // the call belongs to this one.
    enemigo[4] = caso.antes;
    std::srand(1);
    // A re-entry uses r1 for the height, r2 for the speed, r3 for the size of the drift and r4 for
    // its sign. r5 is the number that must come next. Declarators are evaluated left to right, so
    // the order is certain.
    const int r1 = std::rand(), r2 = std::rand(), r3 = std::rand(), r4 = std::rand(), r5 = std::rand();
    std::srand(1);
    moverEnemigos();

    const Enemigo &e = enemigo[4];
    EXPECT_EQ(e.estado, caso.antes.estado);
    EXPECT_EQ(e.tipo, caso.antes.tipo);
    if (caso.reentra) {
        EXPECT_EQ(e.x, 700);
        EXPECT_EQ(e.y, r1 % 480);
        EXPECT_EQ(e.ix, r2 % 10 + 4);
        // An odd r4 turns the drift upwards: r3 = 8 and r4 = 5 give -3, while r4 = 6 gives 3. A
        // drift of 0 can come from either sign.
        EXPECT_EQ(e.iy, r4 % 2 == 1 ? -(r3 % 5) : r3 % 5);
        EXPECT_EQ(std::rand(), r5) << "a re-entry draws exactly four random numbers";
    } else {
        EXPECT_EQ(e.x, caso.x);
        EXPECT_EQ(e.y, caso.y);
        EXPECT_EQ(e.ix, caso.antes.ix);
        EXPECT_EQ(e.iy, caso.iy);
        // Still getting the first number proves that an ordinary move leaves the sequence
        // untouched.
        EXPECT_EQ(std::rand(), r1) << "no random number drawn";
    }
}

// Enemigo fields: x, y, ix, iy, estado, tipo, tam.
INSTANTIATE_TEST_SUITE_P(
    Casos, Vuelo,
    ::testing::Values(
        CasoVuelo{"level", {300, 100, 5, 0, 1, 1, 16}, false, 295, 100, 0},
        CasoVuelo{"drifting", {300, 100, 7, 3, 1, 2, 16}, false, 293, 103, 3},
        CasoVuelo{"rising", {300, 100, 7, -4, 1, 2, 16}, false, 293, 96, -4},
        CasoVuelo{"gone_stays_put", {300, 100, 7, 3, 0, 1, 16}, false, 300, 100, 3},
        CasoVuelo{"exploding_9_moves", {300, 100, 7, 3, 9, 1, 16}, false, 293, 103, 3},
        CasoVuelo{"exploding_10_moves", {300, 100, 7, 3, 10, 1, 16}, false, 293, 103, 3},
        // The bounce looks at the position after the move and does not push the enemy back.
        CasoVuelo{"bouncer_at_461_reverses", {300, 455, 5, 6, 1, 3, 16}, false, 295, 461, -6},
        CasoVuelo{"bouncer_at_460_goes_on", {300, 454, 5, 6, 1, 3, 16}, false, 295, 460, 6},
        CasoVuelo{"bouncer_at_minus_1_reverses", {300, 2, 5, -3, 1, 3, 16}, false, 295, -1, 3},
        CasoVuelo{"bouncer_at_0_goes_on", {300, 3, 5, -3, 1, 3, 16}, false, 295, 0, -3},
        CasoVuelo{"column_enemy_never_bounces", {300, 455, 5, 6, 1, 1, 16}, false, 295, 461, 6},
        CasoVuelo{"x_minus_50_stays", {-45, 100, 5, 0, 1, 1, 16}, false, -50, 100, 0},
        CasoVuelo{"x_minus_51_reenters", {-46, 100, 5, 0, 1, 1, 16}, true, 0, 0, 0},
        CasoVuelo{"y_minus_50_stays", {300, -47, 5, -3, 1, 1, 16}, false, 295, -50, -3},
        CasoVuelo{"y_minus_51_reenters", {300, -48, 5, -3, 1, 1, 16}, true, 0, 0, 0},
        CasoVuelo{"y_520_stays", {300, 517, 5, 3, 1, 2, 16}, false, 295, 520, 3},
        CasoVuelo{"y_521_reenters", {300, 518, 5, 3, 1, 2, 16}, true, 0, 0, 0},
        CasoVuelo{"exploding_reenters_still_exploding", {-46, 100, 5, 0, 9, 1, 16}, true, 0, 0, 0},
        // A bouncer that re-enters keeps its kind but loses its three extra pixels.
        CasoVuelo{"bouncer_reenters_as_bouncer", {-40, 100, 16, 0, 1, 3, 16}, true, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CasoVuelo> &i) { return std::string(i.param.nombre); });

TEST_F(Mundo, ReentriesDrawTheirNumbersInEnemyOrder)
{
    vaciar();
    // Both enemies go from -46 to -51 and re-enter in the same call. Slot 2 must take numbers 0 to
    // 3 and slot 9 numbers 4 to 7, so swapping the order of the loop would change both.
    enemigo[9] = Enemigo{-46, 100, 5, 0, 1, 2, 16};
    enemigo[2] = Enemigo{-46, 200, 5, 0, 1, 1, 16};
    std::srand(1);
    std::vector<int> r;
    for (int i = 0; i < 8; i++)
        r.push_back(std::rand());
    std::srand(1);
    moverEnemigos();
    EXPECT_EQ(enemigo[2].y, r[0] % 480);
    EXPECT_EQ(enemigo[2].ix, r[1] % 10 + 4);
    EXPECT_EQ(enemigo[9].y, r[4] % 480);
    EXPECT_EQ(enemigo[9].ix, r[5] % 10 + 4);
}

TEST_F(Mundo, ReentryFliesAtTheFirstLevelsSpeedAtEveryLevel)
{
    // Only the wave set-up adds the level; an enemy re-entering from the right, bouncer or not,
    // draws its speed as on level 0.
    for (int n : {1, 2, 7, 40}) {
        for (Sint32 tipo : {1, 3}) {
            SCOPED_TRACE("level " + std::to_string(n) + ", kind " + std::to_string(tipo));
            vaciar();
            nivel = n;
            // The starting speed includes the level, as after a set-up, so a re-entry that kept or
            // added to it would be noticed. On level 40 the speed is 53 and must fall back to 4 to
            // 13.
            enemigo[0] = Enemigo{-46, 100, 13 + n, 0, 1, tipo, 16};
            std::srand(static_cast<unsigned>(n));
            // Skips the number that goes to the height; the second one decides the speed.
            std::rand();
            const int r2 = std::rand();
            std::srand(static_cast<unsigned>(n));
            moverEnemigos();
            ASSERT_EQ(enemigo[0].x, 700);
            EXPECT_EQ(enemigo[0].ix, r2 % 10 + 4);
        }
    }
}

TEST_F(Mundo, ReentrySpeedsStayInRange)
{
    // Many re-entries from one long stretch of the sequence: speed 4-13, drift -4..4, y 0-479.
    bool subio = false, bajo = false;
    for (int vuelta = 0; vuelta < 300; vuelta++) {
        vaciar();
        // One step takes it from -60 to -90, past the limit of -50, so each turn is a re-entry.
        // Nothing reseeds inside the loop, so the 300 turns read 1200 consecutive numbers.
        enemigo[0] = Enemigo{-60, 100, 30, 0, 1, 3, 16};
        moverEnemigos();
        const Enemigo &e = enemigo[0];
        ASSERT_EQ(e.x, 700);
        ASSERT_GE(e.y, 0);
        ASSERT_LE(e.y, 479);
        ASSERT_GE(e.ix, 4);
        ASSERT_LE(e.ix, 13);
        ASSERT_GE(e.iy, -4);
        ASSERT_LE(e.iy, 4);
        subio = subio || e.iy < 0;
        bajo = bajo || e.iy > 0;
    }
    EXPECT_TRUE(subio && bajo) << "re-entries fly both up and down";
}

// --- The ship's step on the world tick -------------------------------------------------------------------
struct CasoNave {
    Sint32 x, y, ix, iy;            // before the tick
    Sint32 xDespues, yDespues, ixDespues, iyDespues;
};

class Nave : public Mundo, public ::testing::WithParamInterface<CasoNave> {};

// The edge is tested before the step, so the ship can overshoot by one step. From x = 570 at speed
// 5 it reaches 575 still moving; the next tick leaves it at 575 and sets the speed to 0. At the
// same spot a speed of -5 is obeyed, so the ship never sticks to an edge.
TEST_P(Nave, StopsOnlyAfterPassingAnEdge)
{
    const CasoNave c = GetParam();
    vaciar();
    // One far, still enemy keeps the wave going without ever touching the ship.
    enemigo[0] = Enemigo{300, 240, 0, 0, 1, 1, 16};
    vornX = c.x; vornY = c.y; vornIX = c.ix; vornIY = c.iy;
    // With one enemy still flying and none touching the ship, the tick must return false.
    EXPECT_FALSE(tickMundo());
    EXPECT_EQ(vornX, c.xDespues);
    EXPECT_EQ(vornY, c.yDespues);
    EXPECT_EQ(vornIX, c.ixDespues);
    EXPECT_EQ(vornIY, c.iyDespues);
}

INSTANTIATE_TEST_SUITE_P(
    Bordes, Nave,
    ::testing::Values(CasoNave{100, 100, 5, 5, 105, 105, 5, 5}, CasoNave{100, 100, -5, -5, 95, 95, -5, -5},
                      CasoNave{570, 100, 5, 0, 575, 100, 5, 0}, CasoNave{575, 100, 5, 0, 575, 100, 0, 0},
                      CasoNave{575, 100, -5, 0, 570, 100, -5, 0}, CasoNave{0, 100, -5, 0, -5, 100, -5, 0},
                      CasoNave{-5, 100, -5, 0, -5, 100, 0, 0}, CasoNave{-5, 100, 5, 0, 0, 100, 5, 0},
                      CasoNave{100, 460, 0, 5, 100, 465, 0, 5}, CasoNave{100, 465, 0, 5, 100, 465, 0, 0},
                      CasoNave{100, 465, 0, -5, 100, 460, 0, -5}, CasoNave{100, 0, 0, -5, 100, -5, 0, -5},
                      CasoNave{100, -5, 0, -5, 100, -5, 0, 0},
                      // Both directions at a corner at once.
                      CasoNave{575, 465, 5, 5, 575, 465, 0, 0}, CasoNave{-5, -5, -5, -5, -5, -5, 0, 0}));

// --- Firing ----------------------------------------------------------------------------------------------
struct CasoDisparo {
    // The activo flag of each slot before firing.
    Uint8 ocupados[5];
    int slot;                       // the slot that gets the shot, -1 for none
};

class Disparar : public Mundo, public ::testing::WithParamInterface<CasoDisparo> {};

TEST_P(Disparar, TakesTheFirstFreeSlotAndAlwaysSounds)
{
    const CasoDisparo c = GetParam();
    // The -1 and 99 mark slots that firing must leave alone, and the 99 also shows that a reused
    // slot gets its speed written anew.
    for (int i = 0; i < 5; i++)
        disparo[i] = Disparo{-1, -1, c.ocupados[i], 99};
    vornX = 123;
    vornY = 45;
    disparoGo();
    for (int i = 0; i < 5; i++) {
        if (i == c.slot) {
            // The shot starts 32 to the right of the ship and 12 below its corner: 123 + 32 = 155
            // and 45 + 12 = 57.
            EXPECT_EQ(disparo[i].x, 155);
            EXPECT_EQ(disparo[i].y, 57);
            EXPECT_EQ(disparo[i].activo, 1);
            EXPECT_EQ(disparo[i].ix, 16);
        } else {
            EXPECT_EQ(disparo[i].x, -1) << "slot " << i;
            EXPECT_EQ(disparo[i].activo, c.ocupados[i]) << "slot " << i;
            EXPECT_EQ(disparo[i].ix, 99) << "slot " << i;
        }
    }
    // Checked for the full magazine too: with all five slots taken no shot appears, yet the sound
    // is still played once.
    EXPECT_EQ(esc::takeSounds(), std::vector<std::string>{"adisparo"});
}

// The second case has a gap at slot 1 between two taken slots, so the search must start from the
// lowest slot and not after the last one used.
INSTANTIATE_TEST_SUITE_P(Slots, Disparar,
                         ::testing::Values(CasoDisparo{{0, 0, 0, 0, 0}, 0}, CasoDisparo{{1, 0, 1, 0, 0}, 1},
                                           CasoDisparo{{1, 1, 1, 1, 0}, 4}, CasoDisparo{{1, 1, 1, 1, 1}, -1}));

// --- Shots against enemies -----------------------------------------------------------------------------
struct CasoTiro {
    Sint32 x, y;                    // the shot's point; the enemy stands at (100, 200)
    bool acierta;
};

class Tiro : public Mundo, public ::testing::WithParamInterface<CasoTiro> {};

// For an enemy at (100, 200) the box covers x 100 to 124 and y 200 to 224, both ends included. The
// size does not follow tam, which is 16 here.
TEST_P(Tiro, HitsWhenItsCornerLiesInTheInclusive25By25Box)
{
    const CasoTiro c = GetParam();
    vaciar();
    enemigo[6] = Enemigo{100, 200, 5, 0, 1, 1, 16};
    disparo[2] = Disparo{c.x, c.y, 1, 16};
    // Starting from 4 shows that a hit adds one point rather than setting the score.
    Puntos = 4;
    colisionDis();
    // State 1 is flying, and a hit moves it to 9, where the explosion begins. The enemy is not
    // removed at once.
    EXPECT_EQ(enemigo[6].estado, c.acierta ? 9 : 1);
    EXPECT_EQ(disparo[2].activo, c.acierta ? 0 : 1);
    EXPECT_EQ(Puntos, c.acierta ? 5 : 4);
    EXPECT_EQ(esc::takeSounds(), c.acierta ? std::vector<std::string>{"acomer4"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Bordes, Tiro,
                         ::testing::Values(CasoTiro{100, 200, true}, CasoTiro{124, 224, true},
                                           CasoTiro{112, 212, true}, CasoTiro{124, 200, true},
                                           CasoTiro{100, 224, true}, CasoTiro{125, 224, false},
                                           CasoTiro{124, 225, false}, CasoTiro{99, 210, false},
                                           CasoTiro{110, 199, false}));

TEST_F(Mundo, OneShotDestroysEveryFlyingEnemyAtItsPoint)
{
    vaciar();
    enemigo[3] = Enemigo{100, 200, 5, 0, 1, 1, 16};
    enemigo[11] = Enemigo{110, 190, 5, 0, 1, 2, 16};
    enemigo[12] = Enemigo{105, 195, 5, 0, 9, 2, 16};     // already exploding: neither hit nor stopping
    // Measured from the enemies' corners the shot lies at (15, 5) in slot 3, (5, 15) in slot 11
    // and (10, 10) in slot 12, inside all three boxes. The search must go on after the first hit,
    // even though the shot is already used up.
    disparo[0] = Disparo{115, 205, 1, 16};
    colisionDis();
    EXPECT_EQ(enemigo[3].estado, 9);
    EXPECT_EQ(enemigo[11].estado, 9);
    EXPECT_EQ(enemigo[12].estado, 9);
    EXPECT_EQ(disparo[0].activo, 0);
    EXPECT_EQ(Puntos, 2);
    EXPECT_EQ(esc::takeSounds(), (std::vector<std::string>{"acomer4", "acomer4"}));
}

TEST_F(Mundo, ExplodingOrGoneEnemiesLetShotsThrough)
{
    vaciar();
    enemigo[0] = Enemigo{100, 200, 5, 0, 9, 1, 16};
    enemigo[1] = Enemigo{100, 200, 5, 0, 10, 1, 16};
    enemigo[2] = Enemigo{100, 200, 5, 0, 0, 1, 16};
    // The point is 10 by 10 inside all three boxes, so only their states can make the shot pass.
    disparo[1] = Disparo{110, 210, 1, 16};
    colisionDis();
    EXPECT_EQ(disparo[1].activo, 1);
    EXPECT_EQ(Puntos, 0);
    EXPECT_EQ(enemigo[0].estado, 9);
    EXPECT_EQ(enemigo[1].estado, 10);
    EXPECT_EQ(enemigo[2].estado, 0);
}

TEST_F(Mundo, SecondShotIntoTheSameEnemyFliesOn)
{
    vaciar();
    enemigo[5] = Enemigo{100, 200, 5, 0, 1, 1, 16};
    // Shots are taken in slot order. Shot 1 puts the enemy in state 9, so shot 3, also inside the
    // box, finds nothing left to hit and stays active; the enemy counts for one point only.
    disparo[1] = Disparo{105, 205, 1, 16};
    disparo[3] = Disparo{106, 206, 1, 16};
    disparo[4] = Disparo{107, 207, 0, 16};      // free slots never hit
    colisionDis();
    EXPECT_EQ(disparo[1].activo, 0);
    EXPECT_EQ(disparo[3].activo, 1);
    EXPECT_EQ(Puntos, 1);
}

// --- Ship against enemies ---------------------------------------------------------------------------------
struct CasoChoque {
    Sint32 x, y;                    // the enemy; the ship stands at (200, 200)
    bool toca;
};

class Choque : public Mundo, public ::testing::WithParamInterface<CasoChoque> {};

// Relative to the ship, an enemy touches from -20 to 45 across and from -21 to 21 down, ends
// included. With the ship at (200, 200) that is x 180 to 245 and y 179 to 221, so the reach to the
// right is much longer than to the left.
TEST_P(Choque, TouchesWithinTheInclusiveBounds)
{
    const CasoChoque c = GetParam();
    vaciar();
    vornX = 200;
    vornY = 200;
    enemigo[8] = Enemigo{c.x, c.y, 5, 0, 1, 2, 16};
    // The call does two things: it reports the touch and sets the touching enemy exploding.
    EXPECT_EQ(colisionVorn(), c.toca);
    EXPECT_EQ(enemigo[8].estado, c.toca ? 9 : 1);
}

INSTANTIATE_TEST_SUITE_P(Bordes, Choque,
                         ::testing::Values(CasoChoque{180, 179, true}, CasoChoque{245, 221, true},
                                           CasoChoque{180, 221, true}, CasoChoque{245, 179, true},
                                           CasoChoque{210, 200, true}, CasoChoque{179, 200, false},
                                           CasoChoque{246, 200, false}, CasoChoque{210, 178, false},
                                           CasoChoque{210, 222, false}));

TEST_F(Mundo, OnlyTheLowestTouchingEnemyExplodes)
{
    vaciar();
    vornX = 200;
    vornY = 200;
    enemigo[2] = Enemigo{210, 200, 5, 0, 9, 1, 16};     // exploding: harmless
    enemigo[4] = Enemigo{210, 205, 5, 0, 1, 1, 16};
    enemigo[9] = Enemigo{215, 200, 5, 0, 1, 2, 16};
    // All three overlap the ship. Slot 2 is passed over because it is exploding, slot 4 is hit,
    // and the search ends there, leaving slot 9 flying.
    EXPECT_TRUE(colisionVorn());
    EXPECT_EQ(enemigo[2].estado, 9);
    EXPECT_EQ(enemigo[4].estado, 9);
    EXPECT_EQ(enemigo[9].estado, 1);
    EXPECT_TRUE(colisionVorn()) << "the other one is still there for the next tick";
    EXPECT_EQ(enemigo[9].estado, 9);
    // By now all three are in state 9, and exploding enemies no longer count as touching.
    EXPECT_FALSE(colisionVorn());
}

}  // namespace
