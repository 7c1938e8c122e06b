// Talks to the AI control server with the official MCP client and checks
// what it sees. Address and key come from the environment:
//   ORVEX_MCP_URL   http://127.0.0.1:<port>/mcp
//   ORVEX_MCP_KEY   the bearer key (never printed)
//   WITNESS_MODE    "host" (the test host and its tools) or "program"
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
        assert.deepEqual(listed.tools, []);
        console.log('ok program version and empty tool list');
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
