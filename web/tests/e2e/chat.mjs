// The Chat tab of the built nubo page in Chromium against a stand-in host that streams answers
// as `nubo:chatgpt` events: the ChatGPT shortcut landing in the input, the streamed answer with
// its caret and Markdown, Stop, Clear, the error states, the prompts before sign-in, and Enter
// during an input method's composition. Screenshots go with the others.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { VIEWPORT, WEB, artifactsDir, buildPages, launch, runTests, serve, until } from './harness.mjs';

const FAKE_HOST = readFileSync(join(WEB, 'tests/e2e/fake-host.js'), 'utf8');
const SETTLE_MS = 700; // longer than any spring or cross-fade of the bar
const SIGNED_IN = { connected: true, busy: false, planUsage: true };
const shots = artifactsDir();

const dist = buildPages();
const server = await serve({ '/': dist });
const browser = await launch();

const tests = [];
const test = (name, body) => tests.push({ name, body });

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const hostEmit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeHost.emit(e, p), [event, payload]);

// Opens the bar on the ChatGPT tab: by the ChatGPT shortcut (the host has turned typing on and
// sends `nubo:ask`), or by resting the pointer and choosing the tab.
async function open({ chatgpt = SIGNED_IN, asked = true, capture, userAgent } = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT, userAgent });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(`window.__fakeHostOptions = ${JSON.stringify({ chatgpt, capture })};`);
  await page.addInitScript(FAKE_HOST);
  await page.goto(server.origin + '/');
  await page.waitForSelector('.notch');
  await page.waitForFunction(() => window.__fakeHost.callsOf('nubo_ready').length > 0);
  if (asked) {
    await hostEmit(page, 'nubo:ask', null);
  } else {
    await hostEmit(page, 'nubo:hover', true);
    await page.click('.tabs [role="tab"][aria-label="ChatGPT"]');
  }
  await page.waitForSelector('.tab-panel[aria-labelledby="tab-chatgpt"] > *');
  await page.waitForTimeout(SETTLE_MS);
  page.errors = errors;
  return page;
}

const calls = (page, cmd) => page.evaluate((c) => window.__fakeHost.callsOf(c), cmd);

async function shot(page, name) {
  await page.waitForTimeout(SETTLE_MS);
  await page.screenshot({ path: join(shots, `${name}.png`), omitBackground: true });
}

async function done(page) {
  check(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
  await page.context().close();
}

// Types a question, sends it with Enter and gives back the id the page chose for its answer.
async function ask(page, text) {
  await page.fill('textarea', text);
  await page.press('textarea', 'Enter');
  const sent = await calls(page, 'chatgpt_ask');
  check(sent.length > 0, 'chatgpt_ask not sent');
  return sent.at(-1).id;
}

// Sends the pieces one event at a time, a few milliseconds apart, as the host would.
function stream(page, id, pieces, gapMs = 4) {
  return page.evaluate(
    async ([id, pieces, gap]) => {
      for (const text of pieces) {
        window.__fakeHost.emit('nubo:chatgpt', { kind: 'delta', id, text });
        await new Promise((r) => setTimeout(r, gap));
      }
    },
    [id, pieces, gapMs],
  );
}

const emit = (page, payload) => hostEmit(page, 'nubo:chatgpt', payload);

test('the ChatGPT shortcut lands in the input; typing goes to the host; the chat outlives the bar', async () => {
  const page = await open();
  check((await page.$eval('.notch', (el) => el.dataset.mode)) === 'expanded', 'bar not open');
  check(await page.$('.tab.is-active[data-tab="chatgpt"]'), 'not on the ChatGPT tab');
  check(await page.$eval('textarea', (el) => document.activeElement === el), 'input not focused');
  check((await calls(page, 'notch_typing')).at(-1)?.active === true, 'typing not asked for');
  const id = await ask(page, 'Still there after closing?');
  await stream(page, id, ['Yes, ', 'it is.']);
  await emit(page, { kind: 'done', id });
  await shot(page, 'chat-shortcut');

  // The host ends typing when another window takes the focus.
  await hostEmit(page, 'nubo:typing', false);
  check(!(await page.$eval('textarea', (el) => document.activeElement === el)), 'input kept the focus');
  // The bar closes, and reopens by hand later: the conversation is still there, the input waits.
  await hostEmit(page, 'nubo:hover', false);
  await until(async () => !(await page.$('.chat')), 'chat still shown on a closed bar');
  check((await calls(page, 'notch_typing')).at(-1)?.active === false, 'typing not released when the view went');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 2100)));
  await hostEmit(page, 'nubo:hover', true);
  await page.waitForSelector('.chat');
  const texts = await page.$$eval('.chat-turn', (els) => els.map((e) => e.textContent));
  check(texts[0] === 'Still there after closing?' && texts[1].startsWith('Yes, it is.'), `log ${texts}`);
  check(!(await page.$eval('textarea', (el) => document.activeElement === el)), 'focused without a shortcut');
  await done(page);
});

const ANSWER = [
  'Sure. To list **every** file, ', 'use `ls`:\n\n', '```sh\n', 'ls -la ', '~/projects\n', '```\n\n',
  '- `-l` long form\n', '- `-a` hidden files too\n\n', 'See [the manual](https://example.com/ls).',
];

test('a question streams its answer with the caret and Markdown; Copy code goes through the host', async () => {
  const page = await open();
  check(await page.$eval('textarea', (el) => document.activeElement === el), 'input not focused after the shortcut');
  check((await calls(page, 'notch_typing')).some((a) => a.active === true), 'notch_typing true not sent');
  const id = await ask(page, 'How do I list files?\nWith hidden ones.');
  const sent = (await calls(page, 'chatgpt_ask')).at(-1);
  check(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(id), `answer id ${id}`);
  check(JSON.stringify(sent.turns) === JSON.stringify([{ role: 'user', text: 'How do I list files?\nWith hidden ones.' }]), JSON.stringify(sent));
  check((await page.inputValue('textarea')) === '', 'draft kept');

  await stream(page, id, ANSWER.slice(0, 5));
  await until(async () => await page.$('.chat-turn.is-assistant .chat-caret'), 'no caret while streaming');
  check(await page.$('role=button[name="Stop the answer"]'), 'no Stop while streaming');
  await shot(page, 'chat-streaming');

  await stream(page, id, ANSWER.slice(5));
  await emit(page, { kind: 'done', id });
  await until(async () => !(await page.$('.chat-caret')), 'caret after done');
  const answer = await page.$eval('.chat-turn.is-assistant', (el) => ({
    strong: el.querySelector('strong')?.textContent,
    code: el.querySelector('.md-code pre')?.textContent,
    items: el.querySelectorAll('li').length,
    link: el.querySelector('a')?.getAttribute('href'),
  }));
  check(JSON.stringify(answer) === JSON.stringify({ strong: 'every', code: 'ls -la ~/projects', items: 2, link: 'https://example.com/ls' }), JSON.stringify(answer));
  const question = await page.textContent('.chat-turn.is-user p');
  check(question === 'How do I list files?\nWith hidden ones.', `question reads ${question}`);
  await page.click('role=button[name="Copy code"]');
  await page.waitForSelector('.md-copy.is-copied');
  const copied = (await calls(page, 'copy_text')).map((a) => a.text);
  check(JSON.stringify(copied) === JSON.stringify(['ls -la ~/projects']), `copied ${copied}`);
  await page.click('.chat-turn.is-assistant a');
  check((await calls(page, 'open_link')).at(-1)?.url === 'https://example.com/ls', 'link not sent to the host');
  check(new URL(page.url()).pathname === '/', 'the page navigated');
  await shot(page, 'chat-answer');
  await done(page);
});

test('Stop ends the answer and keeps its text; Clear empties the log', async () => {
  const page = await open();
  const id = await ask(page, 'Tell me a long story');
  await stream(page, id, ['Once upon ', 'a time']);
  await page.click('role=button[name="Stop the answer"]');
  check(JSON.stringify(await calls(page, 'chatgpt_stop')) === JSON.stringify([{ id }]), 'chatgpt_stop');
  // The host's own end of a stopped answer comes later and changes nothing.
  await stream(page, id, [' late']);
  await emit(page, { kind: 'done', id });
  const texts = await page.$$eval('.chat-turn.is-assistant .md', (els) => els.map((e) => e.textContent));
  check(JSON.stringify(texts) === JSON.stringify(['Once upon a time']), `answers ${texts}`);
  check(await page.$('role=button[name="Send"]'), 'Send not back');
  check(await page.$('.chat-turn.is-assistant .answer-copy'), 'no Copy answer');
  // Sending with the mouse leaves the keyboard in the input, so typing goes on.
  await page.fill('textarea', 'And then?');
  await page.click('role=button[name="Send"]');
  check((await calls(page, 'chatgpt_ask')).length === 2, 'Send did not ask');
  check(await page.$eval('textarea', (el) => document.activeElement === el), 'Send took the focus');
  check((await calls(page, 'notch_typing')).at(-1).active === true, 'typing ended by Send');
  await page.click('role=button[name="Clear the conversation"]');
  check((await page.$$('.chat-turn')).length === 0, 'log not empty');
  check(await page.$('.chat-hint'), 'no hint');
  check(await page.$eval('[aria-label="Clear the conversation"]', (b) => b.disabled), 'Clear enabled on an empty log');
  const stops = (await calls(page, 'chatgpt_stop')).map((a) => a.id);
  check(stops.length === 2 && stops[0] === id, `clearing while waiting sent ${stops}`);
  await done(page);
});

test('each error state shows its button', async () => {
  const page = await open();
  let id = await ask(page, 'One more');
  await stream(page, id, ['Partial ']);
  await emit(page, { kind: 'error', id, message: "You've reached your plan's usage limit.", usage: true });
  await page.waitForSelector('.chat-error');
  check((await page.textContent('.chat-error')) === "You've reached your plan's usage limit. See usage", 'usage error');
  check(!(await page.$('.chat-caret')), 'caret on a failed answer');
  await shot(page, 'chat-error-usage');
  await page.click('.chat-error >> role=button[name="See usage"]');
  check((await calls(page, 'chatgpt_open_usage')).length === 1, 'chatgpt_open_usage not sent');

  id = await ask(page, 'Again');
  await emit(page, { kind: 'error', id, message: 'The model is not available.', usage: false });
  await page.waitForSelector('.chat-error');
  check((await page.$$('.chat-error')).length === 1, 'the old error stayed');
  await shot(page, 'chat-error-other');
  await page.click('.chat-error >> role=button[name="Settings"]');
  check((await calls(page, 'open_settings')).length === 1, 'open_settings not sent');
  await done(page);
});

test('the prompts before the chat, and the chat once signed in', async () => {
  let page = await open({ chatgpt: { connected: false, busy: false, planUsage: false }, asked: false });
  check((await page.textContent('.empty-title')) === 'Ask ChatGPT from the notch', 'sign-in prompt');
  await shot(page, 'chat-signed-out');
  await page.click('role=button[name="Sign in with ChatGPT"]');
  check(JSON.stringify(await calls(page, 'chatgpt_connect')) === JSON.stringify([{ reconsent: false }]), 'connect');
  await hostEmit(page, 'accounts:changed', { google: { connected: false, busy: false, planUsage: false }, chatgpt: SIGNED_IN });
  await page.waitForSelector('.chat .chat-hint');
  check(!(await page.$eval('textarea', (el) => document.activeElement === el)), 'focused without a shortcut');
  await done(page);

  page = await open({ chatgpt: { connected: true, busy: false, planUsage: false }, asked: false });
  check((await page.textContent('.empty-title')) === 'Plan usage is off', 'plan prompt');
  await shot(page, 'chat-plan-off');
  await page.click('role=button[name="Turn it on"]');
  check(JSON.stringify(await calls(page, 'chatgpt_connect')) === JSON.stringify([{ reconsent: true }]), 'reconsent');
  await done(page);
});

test('a sign-in that waits shows its address whole or cut, with Copy and Cancel; no browser is said first', async () => {
  const url = 'http://127.0.0.1:1455/sign-in/' + 'Zm9vYmFyYmF6cXV4cXV1eGNvcmdlZ3JhdWx0';
  const waiting = (browserError) => ({ connected: false, busy: true, planUsage: false, signIn: { url, browserError } });
  const page = await open({ chatgpt: waiting("couldn't open the browser"), asked: false });
  check((await page.textContent('[role="alert"]')) === "Tovalo couldn't open a browser. Open this address in one to sign in:", 'no word of the browser');
  const box = await page.$eval('.sign-in-link', (el) => {
    const r = el.getBoundingClientRect();
    const panel = el.closest('.notch').getBoundingClientRect();
    return { inside: r.left >= panel.left && r.right <= panel.right && r.bottom <= panel.bottom };
  });
  check(box.inside, 'the address runs out of the panel');
  check((await page.getAttribute('.sign-in-url', 'title')) === url, 'the whole address is not at hand');
  await shot(page, 'chat-sign-in-no-browser');
  await page.click('role=button[name="Copy the sign-in address"]');
  await until(async () => JSON.stringify(await calls(page, 'copy_text')) === JSON.stringify([{ text: url }]), 'copy_text not sent');
  await page.click('role=button[name="Cancel"]');
  check((await calls(page, 'chatgpt_cancel_sign_in')).length === 1, 'chatgpt_cancel_sign_in not sent');
  await hostEmit(page, 'accounts:changed', { google: { connected: false, busy: false, planUsage: false }, chatgpt: waiting(null) });
  await page.waitForSelector('.sign-in-wait-text:text-is("Waiting for the browser… Finish signing in there, or open this address in another one:")');
  check(!(await page.$('[role="alert"]')), 'an alert while the browser is open');
  await shot(page, 'chat-sign-in-waiting');
  await done(page);
});

// The screen button exists only on Windows; on this machine it is reached with Windows' user agent.
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36';
// A one-pixel grey picture.
const SHOT = 'data:image/gif;base64,R0lGODlhAQABAIAAAICAgAAAACwAAAAAAQABAAACAkQBADs=';

test('on Windows: a capture of the screen goes with the next question', async () => {
  let page = await open({ userAgent: WINDOWS_UA, capture: { id: 'screen-7', preview: SHOT } });
  await page.click('role=button[name="Share your screen with the next question"]');
  await page.waitForSelector('.chat-shot img');
  check((await page.textContent('.chat-shot')) === 'Your screen goes with your next question', 'strip');
  check(await page.$eval('textarea', (el) => document.activeElement === el), 'input not focused after the capture');
  await shot(page, 'chat-capture');
  await page.press('textarea', 'Enter');
  const sent = (await calls(page, 'chatgpt_ask')).at(-1);
  check(JSON.stringify(sent.turns) === JSON.stringify([{ role: 'user', text: "Help me with what's on my screen.", screen: 'screen-7' }]), JSON.stringify(sent));
  check(!(await page.$('.chat-shot')), 'capture still attached');
  check(await page.$('.chat-turn.is-user img.chat-turn-shot'), 'no preview in the question');
  await done(page);

  page = await open({ userAgent: WINDOWS_UA });
  await page.click('role=button[name="Share your screen with the next question"]');
  await page.waitForSelector('.chat-shot-error');
  check((await page.textContent('.chat-shot-error')) === 'Not found monitor OK', 'failure text');
  await page.click('.chat-shot-error >> role=button[name="OK"]');
  check(!(await page.$('.chat-shot')), 'strip stayed after OK');
  await done(page);
});

test('Enter while an input method composes sends nothing', async () => {
  const page = await open();
  // A real composition, as an input method makes it.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.imeSetComposition', { text: 'にほん', selectionStart: 3, selectionEnd: 3 });
  await page.keyboard.press('Enter');
  await cdp.send('Input.insertText', { text: '日本' });
  // And the bare events, for engines that end the composition before the key arrives.
  await page.$eval('textarea', (el) => el.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true })));
  await page.keyboard.press('Enter');
  await page.$eval('textarea', (el) => el.dispatchEvent(new CompositionEvent('compositionend', { data: '語', bubbles: true })));
  check((await calls(page, 'chatgpt_ask')).length === 0, 'Enter during composition sent');
  const draft = await page.inputValue('textarea');
  check(draft.includes('日本'), `draft ${JSON.stringify(draft)}`);
  await page.press('textarea', 'Enter');
  const sent = await calls(page, 'chatgpt_ask');
  check(sent.length === 1 && sent[0].turns[0].text.startsWith('日本'), JSON.stringify(sent));
  await done(page);
});

await runTests(tests, { browser, server, shots });
