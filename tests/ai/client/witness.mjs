// Talks to the AI control server with the official MCP client and checks
// what it sees. Address and key come from the environment:
//   ORVEX_MCP_URL   http://127.0.0.1:<port>/mcp
//   ORVEX_MCP_KEY   the bearer key (never printed)
//   WITNESS_MODE    "host" (the test host and its tools), "program" (the
//                   program as started), "tools-empty" (an empty clip list)
//                   or "tools" (clips "a", "b" and "c" with sound)
//   WITNESS_VERSION the version the program reports (program mode)
// Prints one line per check and exits non-zero on the first failure.
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport, StreamableHTTPError } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const url = new URL(process.env.ORVEX_MCP_URL);
const key = process.env.ORVEX_MCP_KEY ?? '';
const mode = process.env.WITNESS_MODE ?? 'host';

const instructions = 'Controls the Orvex app on this computer: the clip list, playback, the shown areas, '
    + 'and the browser. Call get_state first to see what is open.';

const toolNames = ['get_state', 'list_clips', 'select_clip', 'play', 'stop', 'set_mode', 'open_page', 'export_clips'];

const none = { type: 'object', properties: {} };
const toolTable = [
    ['get_state', 'What Orvex shows now: its areas, playback, the picked clip, and how many clips there are.', none],
    ['list_clips', "The clip list: each clip's index, name, and length.",
        { type: 'object', properties: { limit: { type: 'integer', description: 'The most clips to list (default 200).', minimum: 1 } } }],
    ['select_clip', 'Picks a clip in the list by its index (from list_clips), as a click on it would.',
        { type: 'object', properties: { index: { type: 'integer', description: "The clip's index.", minimum: 0 } }, required: ['index'] }],
    ['play', 'Plays the picked clip.', none],
    ['stop', 'Stops playback.', none],
    ['set_mode', "Turns one of Orvex's areas on or off, as its icon on the menu row does.",
        { type: 'object',
          properties: { mode: { type: 'string', description: 'Which one.', enum: ['browser', 'modular', 'clips', 'devices', 'export'] },
                        on: { type: 'boolean', description: 'On (true) or off (false).' } },
          required: ['mode', 'on'] }],
    ['open_page', "Opens a web page in Orvex's browser, to play and sample from.",
        { type: 'object', properties: { url: { type: 'string', description: "The page's address." } }, required: ['url'] }],
    ['export_clips', 'Saves clips to the save folder in the chosen format, by their indexes.',
        { type: 'object',
          properties: { indexes: { type: 'array', description: "The clips' indexes.", items: { type: 'integer', minimum: 0 } } },
          required: ['indexes'] }],
];

async function call(client, name, args, isError, text) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.content.length, 1, name);
    const seen = result.content[0].text;
    if (text instanceof RegExp)
        assert.match(seen, text, name);
    else
        assert.equal(seen, text, name);
    assert.equal(result.isError, isError, `${name}: ${seen}`);
    console.log(`ok ${name} ${JSON.stringify(args)}`);
}

// A call whose arguments do not fit the tool's schema: a JSON-RPC error
// naming the argument, and the tool does not run.
async function refused(client, name, args, text) {
    await assert.rejects(client.callTool({ name, arguments: args }),
        e => e.code === -32602 && e.message.includes(text), `${name} ${JSON.stringify(args)}`);
    console.log(`ok ${name} ${JSON.stringify(args)} refused`);
}

// The program's eight tools: their list with its schemas, then each called.
async function checkProgramTools(client, listed) {
    // Member order matters too: compare the JSON texts.
    assert.equal(JSON.stringify(listed.tools.map(t => [t.name, t.description, t.inputSchema])), JSON.stringify(toolTable));
    console.log('ok eight tools in order with their schemas');

    if (mode === 'tools-empty') {
        await call(client, 'get_state', {}, false, /^Orvex v.*\nAreas: browser (on|off), modular (on|off)\nPlaying: no\nClips: 0\nPicked clip: none$/);
        await refused(client, 'list_clips', { limit: 'abc' }, '"limit" must be a whole number.');
        await call(client, 'play', {}, true, 'No clips to preview');
        await call(client, 'stop', {}, false, 'Stopped.');
        await refused(client, 'set_mode', { mode: 'Modular', on: true }, '"mode" must be one of browser, modular, clips, devices, export.');
        await call(client, 'set_mode', { mode: 'devices', on: false }, false, 'devices is off.');
        await call(client, 'open_page', { url: 'file:///etc/passwd' }, true, 'Only web pages (http or https) can be opened.');
        await call(client, 'open_page', { url: 'chrome://settings' }, true, 'Only web pages (http or https) can be opened.');
        await refused(client, 'open_page', { url: 42 }, '"url" must be a text.');
        await refused(client, 'open_page', { url: 'http://127.0.0.1:9/typed.html\u0000evil' },
            'Invalid arguments: "url" holds \\u0000, a character Orvex cannot use.');
        await refused(client, 'export_clips', { indexes: { 0: 0 } }, '"indexes" must be an array.');
        return;
    }
    await refused(client, 'list_clips', { limit: 0 }, '"limit" must be at least 1.');
    await call(client, 'list_clips', { limit: 1 }, false, '0. a (0.10 s)\n');
    await call(client, 'list_clips', {}, false, '0. a (0.10 s)\n1. b (0.10 s)\n2. c (0.10 s)\n');
    await call(client, 'select_clip', { index: 5 }, true, 'No clip 5. There are 3.');
    await refused(client, 'select_clip', { index: 1.9 }, '"index" must be a whole number.');
    await call(client, 'select_clip', { index: 1 }, false, 'Picked b.');
    await call(client, 'get_state', {}, false, /\nPlaying: no\nClips: 3\nPicked clip: 1 b$/);
    await refused(client, 'export_clips', { indexes: [0, 2, -1] }, '"indexes[2]" must be at least 0.');
    await call(client, 'export_clips', { indexes: [0, 2, 0, 7] }, false, 'Saving 2 clips.');
    await call(client, 'open_page', { url: '  example.org/x  ' }, false, 'Opening example.org/x.');
}

function makeClient(bearer, statuses) {
    const transport = new StreamableHTTPClientTransport(url, {
        requestInit: { headers: { Authorization: `Bearer ${bearer}` } },
        fetch: async (input, init) => {
            const response = await fetch(input, init);
            statuses.push([init?.method ?? 'GET', response.status]);
            return response;
        },
    });
    const client = new Client({ name: 'orvex-witness', version: '1.0.0' });
    return { client, transport };
}

async function main() {
    const statuses = [];
    const { client, transport } = makeClient(key, statuses);
    await client.connect(transport);
    console.log('ok connect');

    const info = client.getServerVersion();
    assert.equal(info.name, 'Tarrow');
    assert.equal(client.getInstructions(), instructions);
    assert.match(transport.sessionId ?? '', /^[0-9a-f]{32}$/);
    console.log('ok server info and session id');

    const listed = await client.listTools();
    if (mode === 'program') {
        assert.equal(info.title, 'Orvex');
        assert.equal(info.version, process.env.WITNESS_VERSION);
        assert.deepEqual(listed.tools.map(t => t.name), toolNames);
        console.log('ok program version and its tools');
    } else if (mode === 'tools-empty' || mode === 'tools') {
        await checkProgramTools(client, listed);
    } else {
        assert.deepEqual(listed.tools.map(t => t.name), ['echo', 'fail', 'slow', 'count']);
        assert.deepEqual(listed.tools[0].inputSchema,
            { type: 'object', properties: { text: { type: 'string' } }, required: ['text'] });
        assert.equal(listed.tools[1].description, 'Always fails.');
        console.log('ok tools in order with schemas');

        const echo = await client.callTool({ name: 'echo', arguments: { text: 'héllo 😀' } });
        assert.equal(echo.isError, false);
        assert.deepEqual(echo.content, [{ type: 'text', text: 'héllo 😀' }]);
        console.log('ok echo');

        const fail = await client.callTool({ name: 'fail', arguments: {} });
        assert.equal(fail.isError, true);
        assert.equal(fail.content[0].text, 'It failed.');
        console.log('ok fail');

        const nope = await client.callTool({ name: 'nope', arguments: {} });
        assert.equal(nope.isError, true);
        assert.equal(nope.content[0].text, 'No tool named nope.');
        console.log('ok unknown tool');

        await client.ping();
        console.log('ok ping');
    }

    await transport.terminateSession();
    const deletes = statuses.filter(([method]) => method === 'DELETE');
    assert.deepEqual(deletes, [['DELETE', 200]]);
    console.log('ok terminate session');
    await client.close();

    // A wrong key is refused with 401 at connect.
    const wrong = makeClient(key.length > 0 ? key.slice(0, -1) + (key.endsWith('0') ? '1' : '0') : 'x', []);
    await assert.rejects(wrong.client.connect(wrong.transport), (error) => {
        assert.ok(error instanceof StreamableHTTPError, String(error));
        assert.equal(error.code, 401);
        return true;
    });
    console.log('ok wrong key refused');
}

main().then(() => process.exit(0), (error) => {
    // Never echo the key: messages here name statuses and values only.
    console.log('FAILED ' + String(error?.message ?? error).split(key).join('<key>'));
    process.exit(1);
});
