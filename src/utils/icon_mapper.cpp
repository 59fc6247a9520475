// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/icon_mapper.h"

#include <QHash>
#include <QLatin1String>

#include <iterator>

namespace {

// The vocabulary in its fixed order. Each name draws the stock icon of the
// same name unless kRenamed below says otherwise.
constexpr const char *kNames[] = {
    "school", "book", "translate", "mic", "volume_up", "chat_bubble", "abc", "person",
    "numbers", "home", "settings", "info", "help", "star", "favorite", "search", "add", "edit",
    "delete", "check", "close", "arrow_back", "arrow_forward", "menu", "list", "grid_on",
    "dashboard", "folder", "file_copy", "upload_file", "download_file", "save", "cancel",
    "refresh", "sync", "history", "event", "schedule", "alarm", "timer", "notifications",
    "mail", "send", "message", "call", "phone", "camera_alt", "photo_library", "videocam",
    "play_arrow", "pause", "stop", "fast_forward", "fast_rewind", "skip_next", "skip_previous",
    "volume_down", "volume_off", "volume_mute", "brightness_high", "brightness_low",
    "brightness_medium", "lightbulb", "flash_on", "flash_off", "wifi", "signal_cellular_alt",
    "bluetooth", "location_on", "map", "navigation", "directions", "public", "language",
    "globe", "palette", "color_lens", "brush", "architecture", "build", "construction",
    "engineering", "science", "biotech", "medical_services", "health_and_safety",
    "fitness_center", "sports_soccer", "sports_basketball", "sports_tennis", "music_note",
    "piano", "guitar_alt", "art_track", "movie", "theatre_comedy", "fastfood", "local_cafe",
    "local_dining", "shopping_cart", "store", "money", "attach_money", "credit_card",
    "account_balance", "work", "business", "corporate_fare", "group", "people_alt",
    "family_restroom", "wc", "child_friendly", "elderly", "accessible", "wheelchair_pickup",
    "pets", "bug_report", "code", "computer", "laptop", "tablet", "smartphone", "watch",
    "desktop_windows", "keyboard", "mouse", "print", "scanner", "router", "memory", "storage",
    "cloud", "cloud_upload", "cloud_download", "security", "vpn_key", "lock", "lock_open",
    "gavel", "policy", "privacy_tip", "verified_user", "admin_panel_settings", "support",
    "feedback", "report_problem", "error", "warning", "notification_important", "priority_high",
    "new_releases", "update", "upgrade", "system_update", "settings_applications",
    "settings_ethernet", "settings_input_antenna", "settings_input_component",
    "settings_input_hdmi", "settings_input_svideo", "settings_overscan", "settings_phone",
    "settings_power", "settings_remote", "settings_voice", "tune", "filter_alt", "filter_list",
    "sort", "swap_vert", "compare_arrows", "merge_type", "call_split", "call_merge", "redo",
    "undo", "content_copy", "content_cut", "content_paste", "select_all", "text_format",
    "format_align_left", "format_align_center", "format_align_right", "format_align_justify",
    "format_bold", "format_italic", "format_underline", "format_list_bulleted",
    "format_list_numbered", "format_quote", "format_shapes", "insert_drive_file",
    "insert_photo", "insert_link", "insert_comment", "insert_chart", "attach_file",
    "attach_money_outlined", "bar_chart", "pie_chart", "show_chart", "stacked_line_chart",
    "area_chart", "bubble_chart", "scatter_plot", "candlestick_chart", "donut_large",
    "donut_small", "insights", "analytics", "trending_up", "trending_down", "trending_flat",
    "leaderboard", "military_tech", "emoji_events", "workspace_premium", "grade", "loyalty",
    "redeem", "card_giftcard", "wallet_giftcard", "card_membership", "confirmation_number",
    "airplane_ticket", "train", "subway", "bus_alert", "directions_car", "directions_bike",
    "directions_walk", "pedal_bike", "electric_car", "electric_bike", "electric_scooter",
    "electric_moped", "electric_rickshaw", "two_wheeler", "agriculture", "local_shipping",
    "local_taxi", "flight", "flight_land", "flight_takeoff", "hotel", "bed", "bathtub",
    "shower", "kitchen", "restaurant", "outdoor_grill", "pool", "fitness_center_outlined",
    "spa", "casino", "sports_bar", "nightlife", "attractions", "park", "beach_access",
    "golf_course", "downhill_skiing", "snowboarding", "skateboarding", "surfing", "kayaking",
    "scuba_diving", "kitesurfing", "sailing", "rowing", "fishing", "hiking", "camping",
    "fireplace", "outdoor_grill_outlined", "deck", "balcony", "fence", "grass", "forest",
    "landscape", "waves", "water", "beach_access_outlined", "pool_outlined", "hot_tub",
    "fitness_center_rounded", "sports_gymnastics", "sports_handball", "sports_hockey",
    "sports_kabaddi", "sports_martial_arts", "sports_motorsports", "sports_rugby",
    "sports_volleyball", "sports_cricket", "sports_baseball", "sports_football", "sports_golf",
    "sports_esports", "sports_bar_outlined", "nightlife_outlined", "attractions_outlined",
    "park_outlined", "casino_outlined", "theater_comedy_outlined", "movie_outlined",
    "music_note_outlined", "piano_outlined", "queue_music_outlined", "art_track_outlined",
    "fastfood_outlined", "local_cafe_outlined", "local_dining_outlined",
    "shopping_cart_outlined", "store_outlined", "money_outlined", "attach_money_rounded",
    "credit_card_outlined", "account_balance_outlined", "work_outlined", "business_outlined",
    "corporate_fare_outlined", "group_outlined", "people_alt_outlined",
    "family_restroom_outlined", "wc_outlined", "child_friendly_outlined", "elderly_outlined",
    "accessible_outlined", "wheelchair_pickup_outlined", "pets_outlined", "bug_report_outlined",
    "code_outlined", "computer_outlined", "laptop_outlined", "tablet_outlined",
    "smartphone_outlined", "watch_outlined", "desktop_windows_outlined", "keyboard_outlined",
    "mouse_outlined", "print_outlined", "scanner_outlined", "router_outlined",
    "memory_outlined", "storage_outlined", "cloud_outlined", "cloud_upload_outlined",
    "cloud_download_outlined", "security_outlined", "vpn_key_outlined", "lock_outlined",
    "lock_open_outlined", "gavel_outlined", "policy_outlined", "privacy_tip_outlined",
    "verified_user_outlined", "admin_panel_settings_outlined", "support_outlined",
    "feedback_outlined", "report_problem_outlined", "error_outlined", "warning_outlined",
    "notification_important_outlined", "priority_high_outlined", "new_releases_outlined",
    "update_outlined", "upgrade_outlined", "system_update_outlined",
    "settings_applications_outlined", "settings_ethernet_outlined",
    "settings_input_antenna_outlined", "settings_input_component_outlined",
    "settings_input_hdmi_outlined", "settings_input_svideo_outlined",
    "settings_overscan_outlined", "settings_phone_outlined", "settings_power_outlined",
    "settings_remote_outlined", "settings_voice_outlined", "tune_outlined",
    "filter_alt_outlined", "filter_list_outlined", "sort_outlined", "swap_vert_outlined",
    "compare_arrows_outlined", "merge_type_outlined", "call_split_outlined",
    "call_merge_outlined", "redo_outlined", "undo_outlined", "content_copy_outlined",
    "content_cut_outlined", "content_paste_outlined", "select_all_outlined",
    "text_format_outlined", "format_align_left_outlined", "format_align_center_outlined",
    "format_align_right_outlined", "format_align_justify_outlined", "format_bold_outlined",
    "format_italic_outlined", "format_underline_outlined", "format_list_bulleted_outlined",
    "format_list_numbered_outlined", "format_quote_outlined", "format_shapes_outlined",
    "insert_drive_file_outlined", "insert_photo_outlined", "insert_link_outlined",
    "insert_comment_outlined", "insert_chart_outlined", "attach_file_outlined",
    "attach_money_sharp", "bar_chart_outlined", "pie_chart_outlined", "show_chart_outlined",
    "stacked_line_chart_outlined", "area_chart_outlined", "bubble_chart_outlined",
    "scatter_plot_outlined", "candlestick_chart_outlined", "donut_large_outlined",
    "donut_small_outlined", "insights_outlined", "analytics_outlined", "trending_up_outlined",
    "trending_down_outlined", "trending_flat_outlined", "leaderboard_outlined",
    "military_tech_outlined", "emoji_events_outlined", "workspace_premium_outlined",
    "grade_outlined", "loyalty_outlined", "redeem_outlined", "card_giftcard_outlined",
    "wallet_giftcard_outlined", "card_membership_outlined", "confirmation_number_outlined",
    "airplane_ticket_outlined", "train_outlined", "subway_outlined", "bus_alert_outlined",
    "directions_car_outlined", "directions_bike_outlined", "directions_walk_outlined",
    "pedal_bike_outlined", "electric_car_outlined", "electric_bike_outlined",
    "electric_scooter_outlined", "electric_moped_outlined", "electric_rickshaw_outlined",
    "two_wheeler_outlined", "agriculture_outlined", "local_shipping_outlined",
    "local_taxi_outlined", "flight_outlined", "flight_land_outlined", "flight_takeoff_outlined",
    "hotel_outlined", "bed_outlined", "bathtub_outlined", "shower_outlined", "kitchen_outlined",
    "restaurant_outlined", "pool_sharp", "fitness_center_sharp", "spa_outlined", "casino_sharp",
    "sports_bar_sharp", "nightlife_sharp", "attractions_sharp", "park_sharp",
    "beach_access_sharp", "golf_course_outlined", "downhill_skiing_outlined",
    "snowboarding_outlined", "skateboarding_outlined", "surfing_outlined", "kayaking_outlined",
    "scuba_diving_outlined", "kitesurfing_outlined", "sailing_outlined", "rowing_outlined",
    "fishing_outlined", "hiking_outlined", "camping_outlined", "fireplace_outlined",
    "deck_outlined", "balcony_outlined", "fence_outlined", "grass_outlined", "forest_outlined",
    "landscape_outlined", "waves_outlined", "water_outlined", "hot_tub_outlined",
    "sports_gymnastics_outlined", "sports_handball_outlined", "sports_hockey_outlined",
    "sports_kabaddi_outlined", "sports_martial_arts_outlined", "sports_motorsports_outlined",
    "sports_rugby_outlined", "sports_volleyball_outlined", "sports_cricket_outlined",
    "sports_baseball_outlined", "sports_football_outlined", "sports_golf_outlined",
    "sports_esports_outlined",
};
// Checked at compile time, so adding or removing a name without changing this count stops the
// build. names() hands out the list in exactly this order.
static_assert(std::size(kNames) == 514, "the icon vocabulary has 514 names");

// Pairs a vocabulary name with the stock name it is drawn as. Both pointers refer to string
// literals with static storage, so the table owns no strings.
struct Renamed
{
    // The spelling that lesson sets use. It must also appear in kNames, which buildTable asserts.
    const char *name;
    // Passed to glyphFor, so it may carry a style suffix such as _outlined.
    const char *stock;
};

// Names whose stock icon has another name. Lesson sets in the wild use these
// spellings, so they stay in the vocabulary. `pie_chart_outlined` really is
// the filled pie chart.
constexpr Renamed kRenamed[] = {
    {"download_file", "file_download"},
    {"globe", "language"},
    {"guitar_alt", "queue_music"},
    {"theatre_comedy", "theater_comedy"},
    {"wallet_giftcard", "card_giftcard"},
    {"confirmation_number", "confirmation_num"},
    {"fishing", "sports"},
    {"camping", "forest"},
    {"pie_chart_outlined", "pie_chart"},
    {"wallet_giftcard_outlined", "card_giftcard_outlined"},
    {"confirmation_number_outlined", "confirmation_num_outlined"},
    {"fishing_outlined", "sports_outlined"},
    {"camping_outlined", "forest_outlined"},
};

// These are matched only at the end of a name. QLatin1String lets endsWith and size() run without
// building a QString for each suffix.
const QLatin1String kOutlinedSuffix("_outlined");
const QLatin1String kRoundedSuffix("_rounded");
const QLatin1String kSharpSuffix("_sharp");

// A stock icon name as a glyph of the two fonts: "x_outlined" is glyph "x" of
// the outlined font; the rounded and sharp variants have no font of their own
// and draw the filled glyph. Every glyph this yields for the vocabulary exists
// as a ligature in both bundled fonts (the tests shape each one), so no name
// needs a substitute glyph.
IconRef glyphFor(const QString &stock)
{
    // The three suffixes end in different letters, so at most one test can match and their order
    // does not matter. For example, "pool_outlined" yields glyph "pool" in the outlined font.
    if (stock.endsWith(kOutlinedSuffix))
        return {stock.chopped(kOutlinedSuffix.size()), IconStyle::Outlined};
    // "fitness_center_rounded" draws the filled "fitness_center", the same glyph that the plain
    // name draws.
    if (stock.endsWith(kRoundedSuffix))
        return {stock.chopped(kRoundedSuffix.size()), IconStyle::Filled};
    // Likewise "attach_money_sharp" draws the filled "attach_money". So "pool", "pool_sharp" and
    // "pool_outlined" end up on two glyphs: the filled glyph twice and the outlined one once.
    if (stock.endsWith(kSharpSuffix))
        return {stock.chopped(kSharpSuffix.size()), IconStyle::Filled};
    // Without a suffix, the whole name is the glyph in the filled font.
    return {stock, IconStyle::Filled};
}

// Holds the vocabulary twice: once in order for listing, and once keyed by name for look-ups. Both
// are filled together from kNames.
struct Table
{
    // Every name of kNames, in its order.
    QStringList names;
    // Maps each vocabulary name to what it draws. A renamed name maps to its stock icon's glyph,
    // not to its own spelling.
    QHash<QString, IconRef> icons;
};

// Works in one pass over kNames. A name is first swapped for its stock name if kRenamed lists it,
// and then glyphFor splits off the style. For example, "camping_outlined" becomes
// "forest_outlined", then glyph "forest" in the outlined font. Likewise "globe" becomes the filled
// "language".
Table buildTable()
{
    // The thirteen renames go into a hash, so each of the 514 names finds its substitute with one
    // look-up instead of a scan of kRenamed.
    QHash<QString, QString> renamed;
    for (const Renamed &r : kRenamed)
        renamed.insert(QLatin1String(r.name), QLatin1String(r.stock));

    Table table;
    // Both containers are reserved for exactly the vocabulary's size, so filling them never
    // reallocates.
    table.names.reserve(qsizetype(std::size(kNames)));
    table.icons.reserve(qsizetype(std::size(kNames)));
    for (const char *raw : kNames) {
        const QString name = QLatin1String(raw);
        // Each name must appear once. Otherwise the list would count it twice while the hash keeps
        // one entry for it. The check runs only where Q_ASSERT_X is compiled in.
        Q_ASSERT_X(!table.icons.contains(name), "IconMapper", "duplicate icon name");
        table.names.append(name);
        // value(name, name) falls back to the name itself, so a name without a rename draws the
        // stock icon of its own spelling. For example, "book" stays glyph "book" in the filled
        // font.
        table.icons.insert(name, glyphFor(renamed.value(name, name)));
    }
    // A rename whose name is missing from kNames could never be looked up. In debug builds this
    // loop catches such an entry after the vocabulary is complete.
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
        Q_ASSERT_X(table.icons.contains(it.key()), "IconMapper", "renamed icon not in the vocabulary");
    // The table is returned by value and becomes the function-local static in table().
    return table;
}

// The table is built on the first call and reused by every later one. The language runs a
// function-local static's initialisation only once, even when several threads reach it together.
const Table &table()
{
    static const Table instance = buildTable();
    return instance;
}

} // namespace

// Look-ups compare names exactly. An empty name, or one that differs only in case or spacing, is
// not in the hash and gets the fallback instead of an error.
IconRef IconMapper::getIcon(const QString &name)
{
    const Table &t = table();
    const auto it = t.icons.constFind(name);
    // The result is a copy of the stored IconRef, so callers cannot change the shared table.
    return it != t.icons.cend() ? *it : fallbackIcon();
}

// This is what every name outside the vocabulary draws. "help_outline" is not one of the 514
// names, and glyphFor derives no glyph of that name from them. So it comes only from here.
IconRef IconMapper::fallbackIcon()
{
    // The filled font's glyph of this name. If that font or name is not available, IconFont draws
    // nothing for it.
    return {QStringLiteral("help_outline"), IconStyle::Filled};
}

// Returns the vocabulary in kNames order, built on first use together with the look-ups.
const QStringList &IconMapper::names()
{
    // The reference points into the static table, so it stays valid for the rest of the program.
    return table().names;
}
