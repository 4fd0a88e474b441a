// A menu in a box from JavaScript (node or a page): open it with XBXX, print the choices into
// it with PRNT, close it again with IMBOX from the image of the screen taken before the box
// was drawn. Prints the screen with the box open and again once it is closed ("ascii" as
// argument for a terminal without UTF-8). Needs the boxkit npm package installed.
import { loadBoxkit } from 'boxkit';

const ascii = process.argv.slice(2).join(' ') === 'ascii';
const boxkit = await loadBoxkit();
const pc = boxkit.pc();
let turns = 0;
pc.onWait = (kind, n) => { turns += n; };  // a page would pace its frames by these

pc.ATT(0, 0, 24, 79, 0x17, '░');  // a shaded desktop to open the menu over
pc.PRNT(0, 0, ' Reports', 0x70);

const under = pc.SAVESCREEN(5, 10, 16, 51);  // the box and its shadow
pc.XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, '', 7);
pc.PRNT(6, 12, 'Choose a report', 0x1F);
['1  Sales by region', '2  Stock on hand', '3  Overdue accounts'].forEach((choice, k) => pc.PRNT(8 + k, 14, choice, 0x1E));
pc.PRNT(12, 14, 'Esc  back', 0x1A);
pc.ATT(8, 12, 8, 48, 0x70);  // the highlighted choice
process.stdout.write(pc.text({ ascii }));

pc.IMBOX(5, 10, 16, 51, under, 3);
process.stdout.write(pc.text({ ascii }));
console.error(`${turns} turns of waiting`);
pc.close();
