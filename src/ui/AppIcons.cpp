// The program's embedded icon set: 24 x 24 outline icons drawn with
// "currentColor" strokes so MainHelpers::loadIcon can recolour them.
// Names and order are fixed: readers look icons up by name and index.
#include "ui/AppIcons.h"

namespace AppIcons
{
    // The head runs from (7, 10) down to (12, 15) and up to (17, 10), so its point meets the lower
    // end of the shaft. The floor line at y 20 stays 5 units clear of it.
    const char arrowdowntoline_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 3v12"/><path d="M7 10l5 5 5-5"/><path d="M5 20h14"/></svg>
)svg";
    // sizeof counts the closing zero byte, so 1 is taken off to leave the text length. The line
    // break before the raw string's end mark is part of the text and is counted. The other sizes
    // are worked out the same way.
    const int arrowdowntoline_svgSize = (int) sizeof (arrowdowntoline_svg) - 1;

    // One shaft from x 4 to x 20 serves both heads, whose points sit exactly on its ends at (4,
    // 12) and (20, 12).
    const char arrowleftright_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 12h16"/><path d="M8 8l-4 4 4 4"/><path d="M16 8l4 4-4 4"/></svg>
)svg";
    const int arrowleftright_svgSize = (int) sizeof (arrowleftright_svg) - 1;

    // The shaft stops at x 8, where the head's point is, which leaves 4 units between the arrow
    // and the wall at x 4.
    const char arrowlefttoline_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 5v14"/><path d="M20 12H8"/><path d="M12 8l-4 4 4 4"/></svg>
)svg";
    const int arrowlefttoline_svgSize = (int) sizeof (arrowlefttoline_svg) - 1;

    // Mirror image of the left-hand icon about x 12: the wall moves from x 4 to x 20 and the point
    // from x 8 to x 16. Change both together to keep them a pair.
    const char arrowrighttoline_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M20 5v14"/><path d="M4 12h12"/><path d="M12 8l4 4-4 4"/></svg>
)svg";
    const int arrowrighttoline_svgSize = (int) sizeof (arrowrighttoline_svg) - 1;

    // Four curves join the tips (12, 2), (22, 12), (12, 22) and (2, 12). Their control points lie
    // on the centre lines, which pulls the sides inward and makes the tips sharp.
    const char astroid_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2C12 8 16 12 22 12C16 12 12 16 12 22C12 16 8 12 2 12C8 12 12 8 12 2Z"/></svg>
)svg";
    const int astroid_svgSize = (int) sizeof (astroid_svg) - 1;

    // A single open stroke from (15, 5) through the point (8, 12) to (15, 19).
    const char chevronleft_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M15 5l-7 7 7 7"/></svg>
)svg";
    const int chevronleft_svgSize = (int) sizeof (chevronleft_svg) - 1;

    // The left chevron mirrored about x 12, so x 15 becomes 9 and the point at x 8 becomes 16.
    const char chevronright_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M9 5l7 7-7 7"/></svg>
)svg";
    const int chevronright_svgSize = (int) sizeof (chevronright_svg) - 1;

    // The 2-unit stroke is centred on the radius of 8, so the ring reaches 9 units from the centre
    // and stays inside the 24-unit box.
    const char circle_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="8"/></svg>
)svg";
    const int circle_svgSize = (int) sizeof (circle_svg) - 1;

    // The dot of the "i" is a line only 0.01 long at y 7.5. The round line caps turn it into a dot
    // about 2 units wide, so it would vanish with butt caps.
    const char info_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="9"/><path d="M12 11v6"/><path d="M12 7.5h.01"/></svg>
)svg";
    const int info_svgSize = (int) sizeof (info_svg) - 1;

    // The first path is the back of the folder and stops at (19, 10), on the top edge of the front
    // flap. The flap is the closed shape (3, 19), (6, 10), (22, 10), (19, 19).
    const char folderopen_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M3 19V5h6l2 2h8v3"/><path d="M3 19l3-9h16l-3 9z"/></svg>
)svg";
    const int folderopen_svgSize = (int) sizeof (folderopen_svg) - 1;

    // Three separate strokes share one path, since each M lifts the pen. They are 6 units apart at
    // y 6, 12 and 18.
    const char menu_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 6h16M4 12h16M4 18h16"/></svg>
)svg";
    const int menu_svgSize = (int) sizeof (menu_svg) - 1;

    // The bars cover x 6 to 10 and x 14 to 18, evenly placed about x 12. With fill set to none on
    // the root they are drawn as outlines, not solid bars.
    const char pause_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="6" y="5" width="4" height="14" rx="1"/><rect x="14" y="5" width="4" height="14" rx="1"/></svg>
)svg";
    const int pause_svgSize = (int) sizeof (pause_svg) - 1;

    // A closed triangle with corners (7, 4), (20, 12) and (7, 20). The final z draws the left
    // edge.
    const char play_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M7 4l13 8-13 8z"/></svg>
)svg";
    const int play_svgSize = (int) sizeof (play_svg) - 1;

    // Two 14-unit strokes cross at the centre (12, 12).
    const char plus_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 5v14M5 12h14"/></svg>
)svg";
    const int plus_svgSize = (int) sizeof (plus_svg) - 1;

    // Exactly the horizontal stroke of the plus icon, so the bar stays in place when one icon is
    // swapped for the other.
    const char minus_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M5 12h14"/></svg>
)svg";
    const int minus_svgSize = (int) sizeof (minus_svg) - 1;

    // The outline goes from (16, 3) by (21, 8) and (8, 21) to the tip corner (3, 21). The second
    // stroke, from (13, 6) to (18, 11), ends on the two long edges: x + y is 19 on one and 29 on
    // the other.
    const char pencil_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M16 3l5 5L8 21H3v-5z"/><path d="M13 6l5 5"/></svg>
)svg";
    const int pencil_svgSize = (int) sizeof (pencil_svg) - 1;

    // The band is a half circle of radius 8 from (4, 12) to (20, 12), with its top at y 4. Its
    // straight ends run down to y 17, inside the ear cups that span y 14 to 21.
    const char headphones_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 17v-5a8 8 0 0 1 16 0v5"/><rect x="3" y="14" width="4" height="7" rx="1"/><rect x="17" y="14" width="4" height="7" rx="1"/></svg>
)svg";
    const int headphones_svgSize = (int) sizeof (headphones_svg) - 1;

    // The lower arrow is the upper one turned half a circle about (12, 12): the upper point (20,
    // 6) becomes (4, 18). Moving one half means moving the other to match.
    const char repeat_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 11V9a3 3 0 0 1 3-3h13"/><path d="M16 2l4 4-4 4"/><path d="M20 13v2a3 3 0 0 1-3 3H4"/><path d="M8 22l-4-4 4-4"/></svg>
)svg";
    const int repeat_svgSize = (int) sizeof (repeat_svg) - 1;

    // The meridian is two curves between the poles (12, 3) and (12, 21). Their control points are
    // 3 units off the axis, so each curve swings out by 2.25 units at the equator.
    const char globe_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="9"/><path d="M3 12h18"/><path d="M12 3c3 3 3 15 0 18c-3-3-3-15 0-18z"/></svg>
)svg";
    const int globe_svgSize = (int) sizeof (globe_svg) - 1;

    // Each column stacks a tall and a short panel in opposite order. The gaps are 4 units
    // throughout: y 12 to 16 on the left, y 8 to 12 on the right, and x 10 to 14 between the
    // columns.
    const char layoutdashboard_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="3" width="7" height="9" rx="1"/><rect x="14" y="3" width="7" height="5" rx="1"/><rect x="14" y="12" width="7" height="9" rx="1"/><rect x="3" y="16" width="7" height="5" rx="1"/></svg>
)svg";
    const int layoutdashboard_svgSize = (int) sizeof (layoutdashboard_svg) - 1;

    // The lead leaves the left plug at (5, 13), turns over the top in a half circle of radius 4,
    // then under in another, and ends at (21, 11) on the right plug. The opposite sweep flags, 1
    // and 0, give it the S shape.
    const char cable_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M5 21v-4"/><path d="M3 13h4v4H3z"/><path d="M5 13V9a4 4 0 0 1 8 0v6a4 4 0 0 0 8 0v-4"/><path d="M17 7h4v4h-4z"/><path d="M19 7V3"/></svg>
)svg";
    const int cable_svgSize = (int) sizeof (cable_svg) - 1;

    // Each track is broken where its knob sits, because an unfilled circle would let the line show
    // through. The top knob, centred at x 8 with radius 2, fills the gap from x 6 to 10.
    const char slidershorizontal_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M3 6h3M10 6h11M3 12h11M18 12h3M3 18h5M12 18h9"/><circle cx="8" cy="6" r="2"/><circle cx="16" cy="12" r="2"/><circle cx="10" cy="18" r="2"/></svg>
)svg";
    const int slidershorizontal_svgSize = (int) sizeof (slidershorizontal_svg) - 1;

    // One unbroken wire with three bends of shrinking radius: 5, 3.5 and 2. The last bend spans
    // about 4.24 units, slightly more than its diameter of 4, and SVG renderers enlarge such a
    // radius until it fits.
    const char paperclip_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M20 11l-8.5 8.5a5 5 0 0 1-7-7L13 4a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L14 7"/></svg>
)svg";
    const int paperclip_svgSize = (int) sizeof (paperclip_svg) - 1;

    // The tray is open at the top from y 12, and the arrow's shaft starts at y 15, so the arrow
    // appears to rise out of it to its point at (12, 3).
    const char share_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 3v12"/><path d="M8 7l4-4 4 4"/><path d="M5 12v7a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7"/></svg>
)svg";
    const int share_svgSize = (int) sizeof (share_svg) - 1;

    // A corner radius of 3 is half the width of 6, which makes the rectangle a capsule. The cradle
    // is a half circle of radius 7 whose lowest point, y 18, is where the stand begins.
    const char mic_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5 11a7 7 0 0 0 14 0"/><path d="M12 18v3"/></svg>
)svg";
    const int mic_svgSize = (int) sizeof (mic_svg) - 1;

    // A bar at y 5 with a stem that ends in an arrow head at (12, 19).
    const char tarrow_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 5h16"/><path d="M12 5v14"/><path d="M8 15l4 4 4-4"/></svg>
)svg";
    const int tarrow_svgSize = (int) sizeof (tarrow_svg) - 1;

    // The barred arrow again, reduced to x 8 to 16 and y 8 to 16 so that it fits inside a ring of
    // radius 9.
    const char tarrowmark_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="9"/><path d="M8 8h8M12 8v8M9.5 13.5L12 16l2.5-2.5"/></svg>
)svg";
    const int tarrowmark_svgSize = (int) sizeof (tarrowmark_svg) - 1;

    // The stem stands at x 11, the right edge of the note head (centre x 8, radius 3). The flag
    // leaves its top and curls to (17, 11).
    const char eighthnote_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="8" cy="18" r="3"/><path d="M11 18V4"/><path d="M11 4c2 2 6 3 6 7"/></svg>
)svg";
    const int eighthnote_svgSize = (int) sizeof (eighthnote_svg) - 1;

    // Both arc flags are 1, which selects the long clockwise way round from (20, 12) to (17.7,
    // 6.3), about 315 degrees. Clearing the large-arc flag would leave only a short piece of
    // curve.
    const char rotatecw_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M20 12a8 8 0 1 1-2.3-5.7"/><path d="M20 4v5h-5"/></svg>
)svg";
    const int rotatecw_svgSize = (int) sizeof (rotatecw_svg) - 1;

    // Two identical left-pointing triangles, the second shifted 10 units right, so a gap of 2
    // separates x 11 from the next point at x 13.
    const char rewind_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 6l-8 6 8 6z"/><path d="M21 6l-8 6 8 6z"/></svg>
)svg";
    const int rewind_svgSize = (int) sizeof (rewind_svg) - 1;

    // Covers 5 to 19 on both axes, centred in the box, with slightly rounded corners.
    const char square_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="5" y="5" width="14" height="14" rx="1.5"/></svg>
)svg";
    const int square_svgSize = (int) sizeof (square_svg) - 1;

    // Ten corners alternate between outer tips and inner notches, starting at the top tip (12, 3).
    // The shape is symmetric about x 12: the tip (21, 9.6) pairs with (3, 9.6), and (17.6, 20.2)
    // with (6.4, 20.2).
    const char star_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 2.9 1.1-6.2L3 9.6l6.2-.9z"/></svg>
)svg";
    const int star_svgSize = (int) sizeof (star_svg) - 1;

    // The first path, the speaker body, is the same text in all four volume icons, so the speaker
    // does not jump when one replaces another. Here a single small arc from y 10 to 14 stands for
    // the sound.
    const char volumelow_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16 10a3 3 0 0 1 0 4"/></svg>
)svg";
    const int volumelow_svgSize = (int) sizeof (volumelow_svg) - 1;

    // Two arcs of growing height, y 9 to 15 and y 6 to 18, mark the loudest step.
    const char volumemax_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16 9a4 4 0 0 1 0 6"/><path d="M19 6a8 8 0 0 1 0 12"/></svg>
)svg";
    const int volumemax_svgSize = (int) sizeof (volumemax_svg) - 1;

    // The cross lies between x 17 and 22, clear of the speaker, whose right edge is at x 13.
    const char volumemute_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M17 9l5 6M22 9l-5 6"/></svg>
)svg";
    const int volumemute_svgSize = (int) sizeof (volumemute_svg) - 1;

    // A tick 1 unit long replaces the arc. Round caps add 1 unit at each end, so it shows about 3
    // units tall.
    const char volumeverylow_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16.5 11.5v1"/></svg>
)svg";
    const int volumeverylow_svgSize = (int) sizeof (volumeverylow_svg) - 1;

    // The top right corner is cut from (16, 3) to (19, 6), while the other three are rounded by 2.
    // The label rectangle ends at y 21, on the lower edge of the body.
    const char save_svg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M5 3h11l3 3v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/><path d="M7 3v5h8V3"/><rect x="7" y="13" width="10" height="8"/></svg>
)svg";
    const int save_svgSize = (int) sizeof (save_svg) - 1;


    // Index i here and in originalFilenames must mean the same icon, because the file name lookup
    // finds a position in this list and reads the other at that position. A new icon needs an
    // entry in both, its text and size, a case in getNamedResource and a higher
    // namedResourceListSize.
    const char* namedResourceList[] = {
        "arrowdowntoline_svg",
        "arrowleftright_svg",
        "arrowlefttoline_svg",
        "arrowrighttoline_svg",
        "astroid_svg",
        "chevronleft_svg",
        "chevronright_svg",
        "circle_svg",
        "info_svg",
        "folderopen_svg",
        "menu_svg",
        "pause_svg",
        "play_svg",
        "plus_svg",
        "minus_svg",
        "pencil_svg",
        "headphones_svg",
        "repeat_svg",
        "globe_svg",
        "layoutdashboard_svg",
        "cable_svg",
        "slidershorizontal_svg",
        "paperclip_svg",
        "share_svg",
        "mic_svg",
        "tarrow_svg",
        "tarrowmark_svg",
        "eighthnote_svg",
        "rotatecw_svg",
        "rewind_svg",
        "square_svg",
        "star_svg",
        "volumelow_svg",
        "volumemax_svg",
        "volumemute_svg",
        "volumeverylow_svg",
        "save_svg",
    };

    // A resource name is its file name without hyphens and with the dot turned into an underscore:
    // "arrow-down-to-line.svg" gives "arrowdowntoline_svg". At index 8, "info.svg" pairs with
    // "info_svg".
    const char* originalFilenames[] = {
        "arrow-down-to-line.svg",
        "arrow-left-right.svg",
        "arrow-left-to-line.svg",
        "arrow-right-to-line.svg",
        "astroid.svg",
        "chevron-left.svg",
        "chevron-right.svg",
        "circle.svg",
        "info.svg",
        "folder-open.svg",
        "menu.svg",
        "pause.svg",
        "play.svg",
        "plus.svg",
        "minus.svg",
        "pencil.svg",
        "headphones.svg",
        "repeat.svg",
        "globe.svg",
        "layout-dashboard.svg",
        "cable.svg",
        "sliders-horizontal.svg",
        "paperclip.svg",
        "share.svg",
        "mic.svg",
        "tarrow.svg",
        "tarrow-mark.svg",
        "eighth-note.svg",
        "rotate-cw.svg",
        "rewind.svg",
        "square.svg",
        "star.svg",
        "volume-low.svg",
        "volume-max.svg",
        "volume-mute.svg",
        "volume-very-low.svg",
        "save.svg",
    };

    // Hashes the name and switches on the result, so a lookup costs one pass over the name and
    // does not walk the list. The pointer returned refers to static text, which the caller must
    // not free.
    const char* getNamedResource (const char* resourceName, int& numBytes)
    {
        // Cleared before anything else so that each path returning null also reports a length of
        // 0.
        numBytes = 0;
        // The null test has to come first, as the second test reads the first character.
        if (resourceName == nullptr || *resourceName == 0)
            return nullptr;
        // Unsigned arithmetic wraps modulo 2 to the 32nd, which the longer names rely on; a signed
        // overflow would be undefined.
        juce::uint32 hash = 0;
        // Each step is 31 times the hash so far plus the next byte. For "info_svg" it runs 105,
        // 3365, 104417, 3237038 after "info" and ends at 178277203, the label of its case. The
        // cast to unsigned char gives the same value whether plain char is signed or not.
        while (*resourceName != 0)
            hash = 31 * hash + (juce::uint32) (unsigned char) *resourceName++;

        // The labels are signed, so hashes of 2147483648 and above appear as negative numbers:
        // "circle_svg" hashes to 3184444021, which becomes -1110523275. Renaming an icon changes
        // its hash and therefore its label. Two names with equal hashes could not both have a
        // case, since duplicate labels do not compile.
        switch ((int) hash)
        {
            // Each case sets the length before returning the text, so the two outputs always
            // belong to the same icon.
            case 1787124095: numBytes = arrowdowntoline_svgSize; return arrowdowntoline_svg;
            case 492690481: numBytes = arrowleftright_svgSize; return arrowleftright_svg;
            case 585472676: numBytes = arrowlefttoline_svgSize; return arrowlefttoline_svg;
            case 799051527: numBytes = arrowrighttoline_svgSize; return arrowrighttoline_svg;
            case 1100773951: numBytes = astroid_svgSize; return astroid_svg;
            case 2098287975: numBytes = chevronleft_svgSize; return chevronleft_svg;
            case 1606649318: numBytes = chevronright_svgSize; return chevronright_svg;
            case -1110523275: numBytes = circle_svgSize; return circle_svg;
            case 178277203: numBytes = info_svgSize; return info_svg;
            case 450473309: numBytes = folderopen_svgSize; return folderopen_svg;
            case -603440252: numBytes = menu_svgSize; return menu_svg;
            case 829761691: numBytes = pause_svgSize; return pause_svg;
            case 1879097049: numBytes = play_svgSize; return play_svg;
            case -1848828353: numBytes = plus_svgSize; return plus_svg;
            case 1167367701: numBytes = minus_svgSize; return minus_svg;
            case 808922162: numBytes = pencil_svgSize; return pencil_svg;
            case -2083886646: numBytes = headphones_svgSize; return headphones_svg;
            case 1159910848: numBytes = repeat_svgSize; return repeat_svg;
            case 391276818: numBytes = globe_svgSize; return globe_svg;
            case 1842374479: numBytes = layoutdashboard_svgSize; return layoutdashboard_svg;
            case -1326238878: numBytes = cable_svgSize; return cable_svg;
            case -811791365: numBytes = slidershorizontal_svgSize; return slidershorizontal_svg;
            case 98381441: numBytes = paperclip_svgSize; return paperclip_svg;
            case -1581697532: numBytes = share_svgSize; return share_svg;
            case 1054087276: numBytes = mic_svgSize; return mic_svg;
            case 1948612410: numBytes = tarrow_svgSize; return tarrow_svg;
            case 1500871943: numBytes = tarrowmark_svgSize; return tarrowmark_svg;
            case -789050032: numBytes = eighthnote_svgSize; return eighthnote_svg;
            case 2080492852: numBytes = rotatecw_svgSize; return rotatecw_svg;
            case 87131360: numBytes = rewind_svgSize; return rewind_svg;
            case 2090692674: numBytes = square_svgSize; return square_svg;
            case 1316190967: numBytes = star_svgSize; return star_svg;
            case -290025825: numBytes = volumelow_svgSize; return volumelow_svg;
            case 197593263: numBytes = volumemax_svgSize; return volumemax_svg;
            case -2003912616: numBytes = volumemute_svgSize; return volumemute_svg;
            case -303434327: numBytes = volumeverylow_svgSize; return volumeverylow_svg;
            case -2072270686: numBytes = save_svgSize; return save_svg;
            default: break;
        }
        // Reached when no label matches, with the length still 0 from the top.
        return nullptr;
    }

    // Walks the name list from the start and returns the file name at the matching position.
    // Unlike the lookup above it compares the full text, and case matters: "Info_svg" finds
    // nothing.
    const char* getNamedResourceOriginalFilename (const char* resourceName)
    {
        // The null test inside the loop runs before the comparison, so a null name matches no
        // entry and falls through to the null result. Wrapping the entry in a juce::String makes
        // == compare characters; two plain pointers would compare addresses.
        for (int i = 0; i < namedResourceListSize; ++i)
            if (resourceName != nullptr && juce::String (namedResourceList[i]) == resourceName)
                return originalFilenames[i];
        return nullptr;
    }
}
