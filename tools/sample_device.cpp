// The sample device generator: writes the legacy files of an old controller.
//
// Host tool. Every legacy record is built by the names the converters read it
// by (the old firmware's in-memory structures, little-endian, floats IEEE
// single), filled with plausible values from a seeded generator, and written
// with stdio. The paths are the converters' too; the few files that only the
// driver's shell commands touch are named where they are written.
#include "sample_device.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "sav3/alarm.h"
#include "sav3/bytes.h"
#include "sav3/controller_record.h"
#include "sav3/device.h"
#include "sav3/inventory.h"
#include "sav3/k3.h"
#include "sav3/legacy_config.h"
#include "sav3/lq_zrt.h"
#include "sav3/settings_ieee8021x.h"
#include "sav3/settings_snmp.h"
#include "sav3/settings_ssl.h"
#include "sav3/settings_tcpip.h"
#include "sav3/settings_user_accounts.h"
#include "sav3/settings_web.h"

namespace sav3::sample {

namespace {

// ---------------------------------------------------------------------------
// The widths of the legacy text fields the sample fills. The converters need
// none of them (a legacy text ends at its first NUL or at the end of its
// record), so they are named here only.
namespace width {
inline constexpr std::size_t controller_time = 48;
inline constexpr std::size_t controller_state = 20;
inline constexpr std::size_t controller_switch = 10;
inline constexpr std::size_t model = 20;  // LQ and ZRT
inline constexpr std::size_t answer = 10;
inline constexpr std::size_t state = 10;
inline constexpr std::size_t lq_state_2 = 13;
inline constexpr std::size_t zrt_state_1 = 30;
inline constexpr std::size_t zrt_enable = 12;
inline constexpr std::size_t charge_mode = 20;
inline constexpr std::size_t email_long = 120;
inline constexpr std::size_t email_short = 60;
inline constexpr std::size_t email_number = 12;
inline constexpr std::size_t ntp_server = 100;
inline constexpr std::size_t msm_short = 32;
inline constexpr std::size_t msm_long = 64;
inline constexpr std::size_t vpn_text = 100;
}  // namespace width

// ---------------------------------------------------------------------------
// Deterministic values.

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  float around(double centre, double spread) {
    return static_cast<float>(centre + (unit() * 2.0 - 1.0) * spread);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  bool chance(double p) { return unit() < p; }
};

// A smooth daily swing: 0 at 04:00, 1 at 16:00 (a triangle, no libm needed).
double daily(int hour_of_day) {
  int h = (hour_of_day + 20) % 24;  // 0 at 04:00
  return h <= 12 ? h / 12.0 : (24 - h) / 12.0;
}

// A legacy record image with named stores.
struct Record {
  explicit Record(std::size_t size) : bytes(size, 0) {}
  Bytes view() { return bytes; }
  void f32(std::size_t off, float v) { write_f32le(bytes, off, v); }
  void u32(std::size_t off, std::uint32_t v) { write32le(bytes, off, v); }
  void u16(std::size_t off, std::uint32_t v) { write16le(bytes, off, v); }
  void u8(std::size_t off, std::uint32_t v) { write8(bytes, off, v); }
  // A C text with its NUL, clipped to `width` bytes.
  void text(std::size_t off, std::size_t width, std::string_view t) {
    Bytes f = slice(Bytes(bytes), off, width);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = i < t.size() ? static_cast<std::uint8_t>(t[i]) : 0;
  }
  std::vector<std::uint8_t> bytes;
};

// `count` records of `size` bytes in one image.
struct Report {
  Report(std::size_t size, std::size_t count) : record_size(size), bytes(size * count, 0) {}
  Bytes at(std::size_t i) { return slice(Bytes(bytes), i * record_size, record_size); }
  std::size_t record_size;
  std::vector<std::uint8_t> bytes;
};

void text_at(Bytes b, std::size_t off, std::size_t width, std::string_view t) {
  Bytes f = slice(b, off, width);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = i < t.size() ? static_cast<std::uint8_t>(t[i]) : 0;
}

// The old firmware wrote its moments as "%a %b %d %Y %X" in local time; the
// sample keeps the wall-clock texts zone-free (built from UTC arithmetic).
std::string legacy_time_text(std::int64_t wall_seconds) {
  std::time_t t = static_cast<std::time_t>(wall_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%a %b %d %Y %X", &tm);
  return text;
}

// The made-up secret of one credential field: "Pl4nted-AREA" or
// "Pl4nted-AREA-NN" for an entry of a list.
std::string secret(const char* area, int n = -1) {
  char text[40];
  if (n < 0)
    std::snprintf(text, sizeof text, "Pl4nted-%s", area);
  else
    std::snprintf(text, sizeof text, "Pl4nted-%s-%02d", area, n);
  return text;
}

constexpr int list_entries = 16;                     // SNMP lists and accounts
constexpr int ieee8021x_texts = 17;                  // texts 3 to 19
constexpr const char* snmp_lists[] = {"sec", "v3"};  // SEC_NAME, V3_USR second words

// ---------------------------------------------------------------------------
// Writing files.

struct Tree {
  std::string root;
  bool ok = true;

  std::string host(std::string_view device_path) const { return root + std::string(device_path); }

  void make_dirs(std::string_view device_path) {
    std::string p = host(device_path);
    for (std::size_t i = root.size() + 1; i <= p.size(); ++i) {
      if (i == p.size() || p[i] == '/') {
        std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
          std::fprintf(stderr, "sav3-sample: cannot create %s: %s\n", part.c_str(), std::strerror(errno));
          ok = false;
          return;
        }
      }
    }
  }

  void write(std::string_view device_path, const void* data, std::size_t size, bool executable = false) {
    std::string_view dir = device_path.substr(0, device_path.rfind('/'));
    make_dirs(dir);
    std::string p = host(device_path);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    bool good = f != nullptr;
    if (good && size != 0) good = std::fwrite(data, 1, size, f) == size;
    if (f != nullptr && std::fclose(f) != 0) good = false;
    if (good && executable) good = chmod(p.c_str(), 0755) == 0;
    if (!good) {
      std::fprintf(stderr, "sav3-sample: cannot write %s\n", p.c_str());
      ok = false;
    }
  }
  void write(std::string_view device_path, const std::vector<std::uint8_t>& bytes) {
    write(device_path, bytes.data(), bytes.size());
  }
  void write_text(std::string_view device_path, std::string_view text, bool executable = false) {
    write(device_path, text.data(), text.size(), executable);
  }
};

std::string numbered(const char* format, unsigned n) { return numbered_path(format, n).text; }

// ---------------------------------------------------------------------------
// The device.

constexpr int hours = history_records;

// Ports 1..4: LQ board, ZRT module, K3, K3. LQ boards and ZRT modules share one
// running number in the migration's port walk (the ZRT module is number 2) but
// the inventory pass counts ZRT modules on their own (number 1), so the ZRT
// module's per-module files are kept under both numbers, as the old firmware's
// slots would hold them.
constexpr unsigned lq_port = 1, zrt_port = 2, k3_ports[2] = {3, 4};
constexpr unsigned lq_number = 1, zrt_number = 2;

struct Moments {
  std::int64_t first;  // wall-clock seconds of report record 0
  std::int64_t at(int i) const { return first + std::int64_t{3600} * i; }
  std::int64_t now() const { return at(hours - 1) + 1234; }  // the item records: after the last report
};

void write_display(Tree& t) {
  Record r(legacy_display::record_size);
  r.u8(legacy_display::lq_slots, lq_port);
  r.u8(legacy_display::k3_slots, k3_ports[0]);
  r.u8(legacy_display::k3_slots + 1, k3_ports[1]);
  r.u8(legacy_display::zrt_slots, zrt_port);
  t.write(path::device_display, r.bytes);
}

// The controller's readings of one moment (item record or report record).
// Readings B and C are also the first and second supply module's.
void fill_controller(Bytes rec, Rng& rng, std::int64_t moment, bool alarms_possible) {
  using namespace controller_record;
  const int hour = static_cast<int>((moment / 3600) % 24);
  const double d = daily(hour);
  text_at(rec, time_text, width::controller_time, legacy_time_text(moment));
  write_f32le(rec, reading_a, rng.around(53.5 - 0.4 * d, 0.08));  // supply voltage
  write_f32le(rec, reading_b, rng.around(8.0 + 3.0 * d, 0.3));    // module current 1
  write_f32le(rec, reading_c, rng.around(6.5 + 2.5 * d, 0.3));    // module current 2
  write_f32le(rec, reading_d, rng.around(14.0 + 5.0 * d, 0.5));   // load current
  write_f32le(rec, reading_e, rng.around(21.0 + 9.0 * d, 0.4));   // ambient temperature
  write_f32le(rec, reading_f, rng.around(48.0 - 12.0 * d, 1.5));  // humidity
  text_at(rec, state_word, width::controller_state, "Active");
  text_at(rec, switch_1, width::controller_switch, "ON");
  text_at(rec, switch_2, width::controller_switch, d > 0.7 ? "ON" : "OFF");  // the fan runs in the afternoon
  write_f32le(rec, tenths, rng.around(19.0 + 4.0 * d, 0.2));                 // enclosure temperature
  if (alarms_possible && rng.chance(0.04)) {
    static constexpr std::uint8_t a_bits[] = {0x01, 0x04, 0x10, 0x40, 0x80};
    write8(rec, alarm_a, a_bits[rng.below(5)]);
  }
  if (alarms_possible && rng.chance(0.03)) write8(rec, alarm_b, rng.chance(0.5) ? 0x01 : 0x04);
  if (alarms_possible && rng.chance(0.03)) write8(rec, module_slot(alarm_supply, 1, 1), 0x10);
  if (alarms_possible && rng.chance(0.03)) write8(rec, module_slot(alarm_supply, 1, 2), 0x08);
  // An output of the first two K3 modules.
  if (alarms_possible && rng.chance(0.05))
    write8(rec, alarm_k3 + rng.below(2 * static_cast<unsigned>(alarm_k3_stride)), 0x01);
  if (alarms_possible && rng.chance(0.02)) write8(rec, alarm_shared, 0x01);
}

void write_controller(Tree& t, Rng& rng, const Moments& m) {
  using namespace controller_record;
  Report rep(size, hours);
  for (int i = 0; i < hours; ++i) fill_controller(rep.at(i), rng, m.at(i), true);
  t.write(report_path, rep.bytes);

  Record item(size);
  fill_controller(item.view(), rng, m.now(), false);
  // The state at the time of the upgrade: a mains alarm, a warm first board
  // and a tripped output on the first K3 module.
  item.u8(alarm_a, 0x01);
  item.u8(module_slot(alarm_supply, 1, 1), 0x12);
  item.u8(alarm_k3 + 2, 0x11);
  item.u8(alarm_shared, 0x03);
  t.write(item_path, item.bytes);
}

void fill_lq(Bytes rec, Rng& rng, std::int64_t moment, int index) {
  using namespace legacy_lq_item;
  const double d = daily(static_cast<int>((moment / 3600) % 24));
  text_at(rec, model, width::model, "LQB400");
  text_at(rec, answer_1, width::answer, "Yes");
  text_at(rec, answer_2, width::answer, "Yes");
  text_at(rec, state_1, width::state, "Active");
  text_at(rec, state_2, width::lq_state_2, d > 0.5 ? "Active" : "Inactive");
  write_f32le(rec, reading_a, rng.around(54.2, 0.05));                         // output voltage
  write_f32le(rec, reading_b, rng.around(8.0 + 3.0 * d, 0.3));                 // output current
  write_f32le(rec, reading_c, rng.around(31.0 + 8.0 * d, 0.5));                // board temperature
  write32le(rec, first_hours, static_cast<std::uint32_t>(18200 + index));      // running hours
  write32le(rec, second_hours, static_cast<std::uint32_t>(3100 + index / 5));  // charging hours
  write_f32le(rec, value_d, 2.0f);
  write_f32le(rec, value_e, rng.around(0.98, 0.01));
  std::string faults;
  if (rng.chance(0.03)) faults = "TemFlt";
  if (rng.chance(0.01)) faults += faults.empty() ? "GndFlt,VolFlt" : ",GndFlt";
  if (rng.chance(0.01)) faults += faults.empty() ? "BatLost" : ",BatLost";
  text_at(rec, fault_text, tenths - fault_text, faults);
  write_f32le(rec, tenths, rng.around(12.0 + 8.0 * d, 0.5));  // fan speed
}

void fill_zrt(Bytes rec, Rng& rng, std::int64_t moment, int index) {
  using namespace legacy_zrt_item;
  const double d = daily(static_cast<int>((moment / 3600) % 24));
  text_at(rec, model, width::model, "ZRT300");
  write_f32le(rec, reading_a, rng.around(230.0, 3.0));           // input voltage
  write_f32le(rec, reading_b, rng.around(53.9, 0.05));           // output voltage
  write_f32le(rec, reading_c, rng.around(6.5 + 2.5 * d, 0.3));   // output current
  write_f32le(rec, reading_d, rng.around(29.0 + 7.0 * d, 0.5));  // module temperature
  write_f32le(rec, value_e, 300.0f);
  write_f32le(rec, value_f, rng.around(0.95, 0.01));
  text_at(rec, answer_2, width::answer, "Yes");
  text_at(rec, answer_1, width::answer, "Yes");
  text_at(rec, state_1, width::zrt_state_1, "Active");
  text_at(rec, enable_word, width::zrt_enable, "Enable");
  for (unsigned n = 1; n <= 3; ++n)
    write32le(rec, module_hours_base + module_hours_stride * n,
              static_cast<std::uint32_t>(9400 + 100 * (n - 1) + index));
  write32le(rec, first_hours, static_cast<std::uint32_t>(9400 + index));  // running hours
  write32le(rec, small_count, 3);                                         // restarts
  text_at(rec, state_2, width::state, "Active");
  const bool on_battery = rng.chance(0.02);
  text_at(rec, mode_text, record_size - mode_text, on_battery ? "DC_Mode,BatLost" : "AC_Mode");
}

void fill_battery(Bytes rec, Rng& rng, std::int64_t moment, int index, double age_years) {
  using namespace legacy_supply_battery;
  const double d = daily(static_cast<int>((moment / 3600) % 24));
  write_f32le(rec, reading_a, rng.around(54.0, 0.1));                   // voltage
  write_f32le(rec, reading_b, rng.around(0.6 + 0.8 * (1.0 - d), 0.1));  // current
  write_f32le(rec, reading_c, rng.around(23.0 + 4.0 * d, 0.3));         // temperature
  write_f32le(rec, year_span, static_cast<float>(age_years + index / 8760.0));
  write_f32le(rec, value_d, 100.0f);
  write32le(rec, day_span, static_cast<std::uint32_t>(age_years * 365.0) + static_cast<unsigned>(index / 24));
}

void fill_extra(Bytes rec, Rng& rng, int index) {
  using namespace legacy_supply_extra;
  write32le(rec, value_1, static_cast<std::uint32_t>(120 + index / 50));
  write32le(rec, value_2, rng.below(3));
  write_f32le(rec, legacy_supply_extra::hours, static_cast<float>(4.5 + index / 24.0));
}

void write_supply_modules(Tree& t, Rng& rng, const Moments& m) {
  constexpr int battery_size = legacy_supply_battery::record_size;
  // Item records (the moment of the upgrade).
  Record lq_item(legacy_lq_item::record_size);
  fill_lq(lq_item.view(), rng, m.now(), hours);
  t.write(numbered(legacy_lq_item::item_path, lq_number), lq_item.bytes);
  Record lq_bat_item(battery_size);
  fill_battery(lq_bat_item.view(), rng, m.now(), hours, 2.5);
  t.write(numbered(legacy_supply_battery::lq_item_path, lq_number), lq_bat_item.bytes);
  Record zrt_item(legacy_zrt_item::record_size);
  fill_zrt(zrt_item.view(), rng, m.now(), hours);
  Record zrt_bat(battery_size);
  fill_battery(zrt_bat.view(), rng, m.now(), hours, 1.2);
  for (unsigned n = 1; n <= 2; ++n) {
    t.write(numbered(legacy_zrt_item::item_path, n), zrt_item.bytes);
    t.write(numbered(legacy_supply_battery::zrt_item_path, n), zrt_bat.bytes);
  }

  // Reports: one record per hour, record i of the moment of controller record i.
  constexpr int extra = legacy_supply_extra::record_size;
  Report lq_rep(legacy_lq_item::record_size, hours), lq_extra(extra, hours), lq_bat(battery_size, hours);
  Report zrt_rep(legacy_zrt_item::record_size, hours), zrt_extra(extra, hours),
      zrt_bat_rep(battery_size, hours);
  for (int i = 0; i < hours; ++i) {
    fill_lq(lq_rep.at(i), rng, m.at(i), i);
    fill_extra(lq_extra.at(i), rng, i);
    fill_battery(lq_bat.at(i), rng, m.at(i), i, 2.5);
    fill_zrt(zrt_rep.at(i), rng, m.at(i), i);
    fill_extra(zrt_extra.at(i), rng, i);
    fill_battery(zrt_bat_rep.at(i), rng, m.at(i), i, 1.2);
  }
  t.write(numbered(legacy_lq_item::report_path, lq_number), lq_rep.bytes);
  t.write(numbered(legacy_supply_extra::lq_report_path, lq_number), lq_extra.bytes);
  t.write(numbered(legacy_supply_battery::lq_report_path, lq_number), lq_bat.bytes);
  for (unsigned n = 1; n <= zrt_number; ++n) {
    t.write(numbered(legacy_zrt_item::report_path, n), zrt_rep.bytes);
    t.write(numbered(legacy_supply_extra::zrt_report_path, n), zrt_extra.bytes);
    t.write(numbered(legacy_supply_battery::zrt_report_path, n), zrt_bat_rep.bytes);
  }

  // The battery/charger monitor of both supply modules, the device alarm
  // count and the monitor switches.
  {
    using namespace legacy_crw;
    Record c(record_size);
    for (unsigned n = 1; n <= 2; ++n) {
      c.f32(module_slot(monitor_reading_1, stride, n), rng.around(54.0, 0.1));
      c.f32(module_slot(monitor_reading_2, stride, n), rng.around(1.1, 0.2));
      c.u32(module_slot(monitor_alarm, stride, n), n == 1 ? 0 : 1);
      c.u32(module_slot(monitor_present, stride, n), 1);
      c.u32(module_slot(monitor_off, stride, n), n - 1);  // balancing
      c.u32(module_slot(monitor_count, stride, n), 24);
      for (unsigned cell = 0; cell < cell_count; ++cell)
        c.f32(module_slot(cells, cell_block_stride, n) + cell_stride * cell,
              cell < 24 ? rng.around(2.25, 0.02) : 0.0f);
    }
    t.write(legacy_crw::path, c.bytes);
  }

  Record alarm(legacy_device_alarm::record_size);
  alarm.u32(legacy_device_alarm::alarm_count, 1);
  t.write(legacy_device_alarm::path, alarm.bytes);
  Record mcucfg(legacy_mcucfg::record_size);
  mcucfg.text(legacy_mcucfg::module_switch, legacy_mcucfg::record_size, "1000000000");
  t.write(legacy_mcucfg::path, mcucfg.bytes);
}

void write_supply_settings(Tree& t, Rng& rng, const char* prog_path, const char* warning_path,
                           unsigned year) {
  {
    using namespace legacy_progcfg;
    Record p(record_size);
    for (unsigned n = 1; n <= 2; ++n) {
      auto slot = [n](std::size_t base) { return module_slot(base, stride, n); };
      auto group_slot = [n](std::size_t base) { return module_slot(base, group_stride, n); };
      p.u32(slot(setting_7), 2);
      p.u32(slot(setting_4), 48);
      p.u32(slot(setting_5), 24);
      p.u32(slot(setting_6), 1);
      p.u32(slot(setting_1), 53 + n);
      p.u32(slot(setting_2), 43);
      p.u32(slot(setting_3), 20);
      p.u32(slot(date_second), 3 + rng.below(9));  // month
      p.u32(slot(date_third), 1 + rng.below(28));  // day
      p.u32(slot(legacy_progcfg::year), year - year_base);
      p.u32(group_slot(setting_9), 200);
      p.u32(group_slot(setting_8), 150);
      p.u32(group_slot(setting_12), 0x00010003);
      p.u32(group_slot(setting_13), n - 1);
      p.u32(slot(day_count), 180);
      p.u32(slot(setting_10), 5);
      p.u32(slot(setting_11), 60);
    }
    t.write(prog_path, p.bytes);
  }

  using namespace legacy_battery_warning;
  Record w(record_size);
  w.u32(word, 1);
  for (unsigned n = 1; n <= 2; ++n) {
    w.f32(module_slot(year_span, block_stride, n), 4.0f);
    w.f32(module_slot(warning_value, block_stride, n), 47.5f);
    w.f32(module_slot(warning_hours, hours_stride, n), 2.5f);
    w.u8(module_slot(warning_switch, switch_stride, n), 1);
  }
  w.text(charge_mode, width::charge_mode, "charge");
  w.text(block, web::battery_warning_block.width, "Replace the battery string of cabinet B");
  t.write(warning_path, w.bytes);
}

void fill_k3(Bytes rec, Rng& rng, std::int64_t moment, unsigned module) {
  using namespace legacy_k3_item;
  static constexpr float nominal[k3_outputs] = {12.0f, 12.0f, 24.0f, 24.0f, 48.0f, 48.0f, 12.0f, 5.0f};
  const double d = daily(static_cast<int>((moment / 3600) % 24));
  for (unsigned i = 0; i < k3_outputs; ++i) {
    const bool used = i < 6;
    const float v = used ? rng.around(nominal[i] * 1.01, 0.05) : 0.0f;
    const float a = used ? rng.around(0.8 + 0.4 * i * d, 0.05) : 0.0f;
    write_f32le(rec, reading_a + 4 * i, v);      // voltage
    write_f32le(rec, reading_b + 4 * i, a);      // current
    write_f32le(rec, reading_c + 4 * i, v * a);  // power
    const bool tripped = used && module == 1 && i == 2 && rng.chance(0.02);
    text_at(rec, answer_word + word_stride * i, word_stride, used ? "Yes" : "No");
    text_at(rec, state_word_1 + word_stride * i, word_stride, used ? "Active" : "Inactive");
    text_at(rec, state_word_2 + word_stride * i, word_stride, used && !tripped ? "Active" : "Inactive");
    text_at(rec, condition_word + word_stride * i, word_stride, tripped ? "Fault" : "Normal");
  }
  write_f32le(rec, tenths_quantity, rng.around(24.0 + 5.0 * d, 0.3));  // temperature
}

void write_k3_modules(Tree& t, Rng& rng, const Moments& m) {
  static constexpr const char* labels[k3_outputs] = {"Radio link",      "Router",        "Camera mast",
                                                     "Door controller", "Telecom shelf", "Fan tray",
                                                     "Spare 1",         "Spare 2"};
  Record ext(legacy_k3_extension::record_size);
  for (unsigned module = 1; module <= 2; ++module) {
    Record item(legacy_k3_item::record_size);
    fill_k3(item.view(), rng, m.now(), module);
    t.write(numbered(legacy_k3_item::item_path_format, module), item.bytes);

    Report rep(legacy_k3_item::record_size, hours);
    for (int i = 0; i < hours; ++i) fill_k3(rep.at(i), rng, m.at(i), module);
    t.write(numbered(legacy_k3_item::report_path_format, module), rep.bytes);

    {
      using namespace legacy_k3_settings;
      Record en(record_size);
      en.u32(enable_mask, 0x3F);
      for (unsigned i = 0; i < k3_outputs; ++i) {
        char label[64];
        std::snprintf(label, sizeof label, "%s (module %u)", labels[i], module);
        en.text(block + block_stride * i, block_stride, label);
      }
      en.u32(trailer_word, 3);
      t.write(numbered(path_format, module), en.bytes);
    }

    {
      using namespace legacy_k3_config;
      Record cfg(record_size);
      for (unsigned j = 0; j < small_setting_count; ++j)
        cfg.u32(small_settings + 4 * j, (j * 7 + module) % 6);
      // Thresholds as an engineer types them (10.8 V, not 12 x 0.9f).
      static constexpr double nominal[k3_outputs] = {12.0, 12.0, 24.0, 24.0, 48.0, 48.0, 12.0, 5.0};
      for (unsigned i = 0; i < k3_outputs; ++i) {
        cfg.u32(configured_group + 4 * i, i < 6 ? 1 : 0);                   // alarm enabled
        cfg.f32(setting_a + 4 * i, static_cast<float>(nominal[i] * 0.9));   // low voltage
        cfg.f32(setting_b + 4 * i, static_cast<float>(nominal[i] * 1.15));  // high voltage
        cfg.f32(setting_c + 4 * i, 2.5f + 0.5f * static_cast<float>(i));    // current limit
        cfg.f32(setting_d + 4 * i, 1.5f);                                   // restart delay
      }
      cfg.u32(hundredths_352, 1250);
      cfg.u32(hundredths_356, 1475);
      cfg.u32(hundredths_424, 250);
      cfg.u32(hundredths_428, static_cast<std::uint32_t>(-5));
      t.write(numbered(path_format, module), cfg.bytes);
    }

    for (unsigned i = 0; i < k3_outputs; ++i) {
      ext.u32(legacy_k3_extension::table_1_block(module) + 4 * i, 100 * (i + 1));
      ext.u32(legacy_k3_extension::table_2_block(module) + 4 * i, 1000 + 10 * module + i);
    }
  }
  t.write(legacy_k3_extension::path, ext.bytes);
}

void write_controller_settings(Tree& t, Rng& rng, bool plant) {
  {
    using namespace legacy_pwmcfg;
    Record p(record_size);
    p.u32(control_1, 1);  // fan control
    p.u32(control_2, 0);  // heater control
    p.u16(pwm_word_1, 35);
    p.u32(web_word, 1);
    p.u32(setting, 60);
    p.u16(pwm_word_2, 80);
    t.write(legacy_pwmcfg::path, p.bytes);
  }

  {
    using namespace legacy_mcuassign;
    Record a(record_size);
    static constexpr const char* slots[] = {
        "Site PSU-07 North", "Supply voltage",   "Temperature sensor 1", "Battery room",
        "Module current 1",  "Module current 2", "Load current",         "Ambient temperature",
        "Humidity",          "Cabinet door",     "Smoke detector",       "Mains monitor",
        "Generator"};
    for (unsigned i = 0; i < sizeof slots / sizeof slots[0]; ++i)
      a.text(first_text + slot_stride * i, slot_stride, slots[i]);
    a.f32(duration_hours, 1.5f);
    a.text(block, web::assignment_block.width, "Maintenance: call +49 30 1234 567");
    t.write(legacy_mcuassign::path, a.bytes);
  }

  {
    using namespace legacy_reportcfg;
    Record r(record_size);
    for (unsigned b = 0; b < controller_choice_count; ++b)
      r.u8(controller_choices + b, controller_choices + b != 6);
    for (unsigned b = 0; b < 2 * lq_choice_stride; ++b) r.u8(lq_choices + b, (b % 3) != 2);
    for (unsigned b = 0; b < 2 * zrt_choice_stride; ++b) r.u8(zrt_choices + b, (b % 4) != 3);
    for (unsigned b = 0; b < 2 * lq_choice_2_stride; ++b) r.u8(lq_choices_2 + b, b % 2);
    for (unsigned b = 0; b < 2 * zrt_choice_2_stride; ++b) r.u8(zrt_choices_2 + b, (b + 1) % 2);
    r.u32(count, 720);  // record limit
    r.u32(word, 3);
    r.u32(event_word, 1);
    static constexpr float values[10] = {56.5f, 43.2f, 60.0f, 5.0f, 45.0f, -5.0f, 80.0f, 20.0f, 30.0f, 2.5f};
    for (unsigned i = 0; i < 10; ++i) r.f32(limits + 4 * i, values[i]);
    r.u8(byte, 1);
    t.write(legacy_reportcfg::path, r.bytes);
  }

  {
    using namespace legacy_emailcfg;
    Record e(record_size);
    e.text(long_text[0], width::email_long, "smtp.example.net");
    e.text(long_text[1], width::email_long, "psu-07@example.net");
    e.text(long_text[2], width::email_long, "noc@example.net");
    e.text(long_text[3], width::email_long, "field-service@example.net");
    e.text(short_text[0], width::email_short, "psu07");
    e.text(short_text[1], width::email_short, plant ? secret("email") : "Smtp-2014!");
    e.text(short_text[2], width::email_short, "PSU-07 North: alarm report");
    for (unsigned i = 0; i < 7; ++i) e.u32(event_a[i], i != 3);
    e.u32(supply_byte, 2);
    e.u32(report_interval_code, 1 + rng.below(20));
    e.u32(option_word_a, 1);
    e.text(number_text, width::email_number, "587");
    e.u32(option_word_b, 1);
    for (unsigned i = 0; i < 8; ++i) e.u32(event_b[i], i % 2 == 0);
    t.write(legacy_emailcfg::path, e.bytes);
  }

  Record lock(legacy_lock::record_size);
  lock.u32(legacy_lock::word, 300);
  t.write(legacy_lock::path, lock.bytes);
  Record remember(legacy_remember_user::record_size);
  remember.u32(legacy_remember_user::word, 1);
  t.write(legacy_remember_user::path, remember.bytes);
}
void write_network_settings(Tree& t, Rng& rng, bool plant) {
  char ip_tail[8];
  std::snprintf(ip_tail, sizeof ip_tail, "%u", 20 + rng.below(200));
  std::string ip = std::string("192.168.10.") + ip_tail;
  std::string ipcfg = ip + "\n" +
                      "255.255.255.0\n"
                      "192.168.10.1\n"
                      "192.168.10.2\n"
                      "8.8.8.8\n"
                      "psu07-north\n"
                      "site-north.example.net\n"
                      "0\n"
                      "80\n"
                      "161\n"
                      "static\n"
                      "Enable HTTP\n"
                      "https://psu07-north.example.net/\n"
                      "443 https://psu07-north.example.net:443/\n"
                      "syslog.example.net\n"
                      "/var/log/psu\n"
                      "ops@example.net\n"
                      "514\n";
  t.write_text(legacy_ipcfg::path, ipcfg);

  std::string snmpd =
      "COMMUNITY: public\n"
      "LOCATION: Rack 4 Cabinet B\n"
      "TRAP_TYEP: Inform\n"
      "USER_CONTACT: noc@example.net\n"
      "NAME: psu07-north\n"
      "SEC_NAME: monitor public\n"
      "SEC_NAME: operator opSecret7\n"
      "V3_USR: snmpadmin authPass2014\n"
      "V3_USR: reader readPass2014\n"
      "Addr_snmp: 192.168.10.5 162\n"
      "Addr_snmp: fd00::5 162\n";
  if (plant) {
    snmpd = "COMMUNITY: " + secret("community") + "\nNAME: psu07-north\n";
    for (int i = 0; i < list_entries; ++i) {
      char names[64];
      std::snprintf(names, sizeof names, "SEC_NAME: monitor%02d ", i);
      snmpd += names + secret(snmp_lists[0], i) + "\n";
      std::snprintf(names, sizeof names, "V3_USR: reader%02d ", i);
      snmpd += names + secret(snmp_lists[1], i) + "\n";
    }
  }
  t.write_text(legacy_snmp::agent_config_path, snmpd);
  std::uint8_t trap_version = 2;
  t.write(legacy_snmp::trap_version_path, &trap_version, 1);
  Record se(legacy_snmp::block_record_size);
  se.text(legacy_snmp::block, snmp::block.width, plant ? secret("write") : "private");
  t.write(legacy_snmp::block_path, se.bytes);

  Record ntp(legacy_ntp::record_size);
  ntp.text(legacy_ntp::server1, width::ntp_server, "pool.ntp.org");
  ntp.text(legacy_ntp::server2, width::ntp_server, "time.example.net");
  t.write(legacy_ntp::path, ntp.bytes);

  Record msm(legacy_msm::record_size);
  msm.text(legacy_msm::short_server, width::msm_short, "msm.example.net");
  msm.u32(legacy_msm::number_a, 8883);
  msm.u8(legacy_msm::option, 1);
  msm.u32(legacy_msm::number_b, 60);
  msm.text(legacy_msm::long_server, width::msm_long, "msm-eu.example.net");
  msm.u32(legacy_msm::number_c, 300);
  t.write(legacy_msm::path, msm.bytes);
  t.write(legacy_msm::fallback_path, msm.bytes);

  Record vpn(legacy_vpn::record_size);
  vpn.text(legacy_vpn::text1, width::vpn_text, "vpn.example.net");
  vpn.text(legacy_vpn::text2, width::vpn_text, "psu07");
  vpn.text(legacy_vpn::text3, width::vpn_text, plant ? secret("vpn") : "Vpn-Secret-07");
  vpn.u32(legacy_vpn::option_word, 1);
  t.write(legacy_vpn::path, vpn.bytes);

  Record v6(legacy_ipv6::record_size);
  v6.u32(legacy_ipv6::word, 1);
  v6.text(legacy_ipv6::block1, legacy_ipv6::block_size, "fd00:10::50/64");
  v6.text(legacy_ipv6::block2, legacy_ipv6::block_size, "fd00:10::1");
  v6.text(legacy_ipv6::block3, legacy_ipv6::block_size, "fd00:10::2");
  v6.u8(legacy_ipv6::option, 1);
  t.write(legacy_ipv6::path, v6.bytes);

  // A made-up certificate: texts, two blocks and a body of base64 lines.
  // The legacy texts and blocks have the widths of the new record's copies.
  Record cert(legacy_ssl::record_size);
  cert.text(legacy_ssl::text_1, ssl::text_1.width, "psu07-north.example.net");
  cert.text(legacy_ssl::text_2, ssl::text_2.width, "CN=psu07-north.example.net,O=Example Power,C=DE");
  cert.u32(legacy_ssl::option_1, 1);
  cert.u32(legacy_ssl::option_2, 2048);
  cert.u32(legacy_ssl::option_3, 365);
  cert.text(legacy_ssl::block_1, ssl::block_1.width, "sha256WithRSAEncryption");
  cert.text(legacy_ssl::block_2, ssl::block_2.width, "Example Power Device CA");
  static constexpr char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string body = "-----BEGIN CERTIFICATE-----\n";
  while (body.size() < 900) {
    for (int i = 0; i < 64; ++i) body += b64[rng.below(64)];
    body += '\n';
  }
  body += "-----END CERTIFICATE-----\n";
  if (plant) body = "-----BEGIN PRIVATE KEY-----\n" + secret("key") + "\n-----END PRIVATE KEY-----\n";
  cert.text(legacy_ssl::body, ssl::body.width, body);
  cert.u32(legacy_ssl::option_4, 1);
  cert.u32(legacy_ssl::option_5, 0);
  t.write(legacy_ssl::path, cert.bytes);

  {
    using namespace legacy_ieee8021x;
    Record wpa(record_size);
    wpa.text(text_1, text_stride, "psu07-north");
    wpa.u8(option_1, 1);
    wpa.text(text_2, text_stride, "PEAP");
    wpa.u8(option_2, 2);
    static constexpr const char* texts[] = {"MSCHAPV2", "psu07@example.net", "Radius-Secret-7",
                                            "/etc/ca.pem"};
    for (unsigned n = 0; n < 4; ++n) wpa.text(texts_3_to_19 + text_stride * n, text_stride, texts[n]);
    for (int n = 0; plant && n < ieee8021x_texts; ++n)
      wpa.text(texts_3_to_19 + text_stride * static_cast<unsigned>(n), text_stride, secret("8021x", n + 3));
    wpa.u8(option_3, 1);
    wpa.u8(option_4, 0);
    wpa.u8(option_5, 1);
    wpa.u32(word_group, 30);
    wpa.u32(word_group + 4, 3);
    wpa.u32(word_group + 8, 60);
    wpa.u32(word, 1812);
    wpa.u8(option_7, 1);
    t.write(legacy_ieee8021x::path, wpa.bytes);
  }

  std::string auth =
      "# web accounts: name, password, group, role\n"
      "WS_USR    : admin Adm1n-2014 0 admin\n"
      "WS_USR    : operator Op-North-7 1 manager\n"
      "WS_USR    : guest guest 2 viewer\n";
  if (plant) {
    auth.clear();
    for (int i = 0; i < list_entries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "WS_USR    : user%02d ", i);
      auth += name + secret("account", i) + " 2 viewer\n";
    }
  }
  t.write_text(legacy_auth::path, auth);
  Record level(legacy_auth::password_level_size);
  level.u32(legacy_auth::password_level, 2);
  t.write(legacy_auth::password_level_path, level.bytes);
}

void write_system_files(Tree& t, const Moments& m) {
  t.write_text(legacy_sysver::path, "VERS 4.12.3 build 2014-11-20\n");
  static constexpr const char* daemons[] = {
      "/mnt/2/snmp/sbin/snmpd",       "/mnt/2/snmp/sbin/vq4-demon", "/mnt/2/snmp/sbin/snmp-system",
      "/mnt/2/tools/tcpclientremote", "/mnt/2/tools/spi",           "/mnt/2/tools/lanudpclient",
      "/mnt/2/tools/lantcpclient",    "/mnt/2/tools/tcpclient_psia"};
  for (const char* d : daemons)
    t.write_text(
        d, "#!/bin/sh\n# stand-in for an old daemon of the legacy firmware\nwhile :; do sleep 60; done\n",
        true);

  t.write_text("/mnt/1/etc/hosts", "127.0.0.1 localhost\n192.168.10.1 gateway\n");
  t.write_text("/mnt/1/etc/resolv.conf", "nameserver 192.168.10.2\nnameserver 8.8.8.8\n");
  t.write_text("/mnt/1/etc/TZ", "CET-1CEST,M3.5.0,M10.5.0/3\n");

  std::string log = "firmware 4.10.1 installed " + legacy_time_text(m.at(0) - 86400 * 200) + "\n" +
                    "firmware 4.12.3 installed " + legacy_time_text(m.at(0) - 86400 * 30) + "\n";
  t.write_text("/usr/sav/update_log", log);
  std::string logins;
  for (int i = 0; i < 5; ++i)
    logins +=
        (i % 2 ? "operator " : "admin ") + legacy_time_text(m.at(hours - 1 - 150 * i)) + " 192.168.10.5\n";
  t.write_text("/usr/sav/data/userlogindata.txt", logins);

  // The second live tree: an update in progress survives the migration, the
  // rest is replaced.
  t.write_text("/usr/sav2/update/status", "pending\n");
  t.write_text("/usr/sav2/update_flag", "1\n");
  t.write_text("/usr/sav2/data/stale", "left by the old firmware\n");
  t.make_dirs(path::staging);
  t.make_dirs("/mnt/data");
}

}  // namespace

std::vector<std::string> planted_secrets() {
  std::vector<std::string> all = {secret("email"), secret("community"), secret("write"), secret("vpn"),
                                  secret("key")};
  for (int i = 0; i < list_entries; ++i) {
    for (const char* list : snmp_lists) all.push_back(secret(list, i));
    all.push_back(secret("account", i));
  }
  for (int n = 0; n < ieee8021x_texts; ++n) all.push_back(secret("8021x", n + 3));
  return all;
}

int write_sample_device(const char* root, const Options& options) {
  Tree t;
  t.root = root;
  while (t.root.size() > 1 && t.root.back() == '/') t.root.pop_back();
  if (mkdir(t.root.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "sav3-sample: cannot create %s: %s\n", root, std::strerror(errno));
    return 1;
  }
  Rng rng{options.seed};
  // Report record 0 is an hour in 2014 picked by the seed (unless asked for
  // another); one record an hour after it.
  const std::int64_t jan_6_2014 = 1388966400;  // a Monday, 00:00
  Moments m{jan_6_2014 + std::int64_t{86400} * rng.below(300) + 3600 * 7 + 60 * rng.below(60) +
            rng.below(60)};
  if (options.first_report != 0) m.first = options.first_report;

  write_display(t);
  write_controller(t, rng, m);
  write_supply_modules(t, rng, m);
  write_supply_settings(t, rng, legacy_progcfg::lq_path, legacy_battery_warning::lq_path, 2013);
  write_supply_settings(t, rng, legacy_progcfg::zrt_path, legacy_battery_warning::zrt_path, 2014);
  write_k3_modules(t, rng, m);
  write_controller_settings(t, rng, options.plant_secrets);
  write_network_settings(t, rng, options.plant_secrets);
  write_system_files(t, m);
  return t.ok ? 0 : 1;
}

}  // namespace sav3::sample
