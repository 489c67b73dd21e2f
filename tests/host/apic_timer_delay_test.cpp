// The local APIC timer's calibration arithmetic and the delay conversion.
#include <gtest/gtest.h>
#include <tarvo/delay.h>
#include "arch/x86/kernel/apic/apic_timer_calc.h"

TEST(apic_timer_calc, pm_timer_window_edges)
{
	struct { long deltapm; bool ok; } cases[] = {
		{ 357954, true }, { 354376, true }, { 361532, true },
		{ 354375, false }, { 361533, false }, { 0, false }, { 700000, false },
	};
	for (auto &c : cases)
		EXPECT_EQ(lapic_cal_pm_ok(c.deltapm), c.ok) << c.deltapm;
}

TEST(apic_timer_calc, pm_correction_scales_to_100ms)
{
	// The timer ran 110 ms of PM time: scale its count down to 100 ms.
	EXPECT_EQ(lapic_cal_pm_adjust(1100000, 393749), 1000001);
	EXPECT_EQ(lapic_cal_pm_adjust(500, 0), 500);
	EXPECT_EQ(lapic_cal_pm_ms(357954), 99);
	EXPECT_EQ(lapic_cal_pm_ms(393749), 109);
}

TEST(apic_timer_calc, jiffies_verification_window)
{
	for (unsigned long d = 20; d <= 30; d++)
		EXPECT_EQ(lapic_cal_jiffies_ok(d), d >= 23 && d <= 27) << d;
}

TEST(apic_timer_calc, mult_and_deadline)
{
	// 1 GHz bus: 4,000,000 clocks a tick, 250,000 divided, 62.5 MHz.
	u32 mult = lapic_timer_mult(4000000, 32);
	EXPECT_EQ(mult, (u32)((250000ULL << 32) / 4000000));
	// mult / 2^32 = device ticks per ns
	EXPECT_NEAR((double)mult / 4294967296.0, 0.0625, 1e-6);
	EXPECT_EQ(lapic_timer_mult(0, 32), 0u);
	EXPECT_EQ(lapic_deadline_cycles(1000), 8000u);
}

TEST(delay_conversion, udelay_units_at_known_lpj)
{
	// lpj = 4,000,000 at HZ 250 is 10^9 units a second: 1 us is 993 units.
	EXPECT_EQ(delay_xloops_to_units(1 * UDELAY_MULT, 4000000), 993u);
	// zero still waits one unit
	EXPECT_EQ(delay_xloops_to_units(0, 4000000), 1u);
	// 1000 ns through the nanosecond multiplier is about the same
	unsigned long n = delay_xloops_to_units(1000 * NDELAY_MULT, 4000000);
	EXPECT_GE(n, 993u);
	EXPECT_LE(n, 1200u);
	// a larger lpj waits proportionally longer
	EXPECT_NEAR((double)delay_xloops_to_units(100 * UDELAY_MULT, 8000000), 2 * 99200.0, 400.0);
}
