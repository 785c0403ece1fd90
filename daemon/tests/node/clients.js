/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Drives the daemon with node-onvif, as a Node application sets a camera up;
// prints what the client learnt as one JSON document on stdout.
//   node clients.js setup XADDR USER PASSWORD
//   node clients.js discover WAIT_MS
'use strict';
const onvif = require('node-onvif');

// Every call of the client, kept with its answer or its error.
async function attempt(calls, name, fn) {
  try {
    const r = await fn();
    calls[name] = { ok: true, data: r && r.data ? r.data : null };
  } catch (e) {
    calls[name] = { ok: false, error: String(e && e.message ? e.message : e) };
  }
}

async function setup(xaddr, user, pass) {
  const device = new onvif.OnvifDevice({ xaddr, user, pass });
  // The connect step: date and time, capabilities, device information,
  // profiles, stream and snapshot addresses.
  const info = await device.init();
  const calls = {};
  const d = device.services.device;
  const m = device.services.media;
  await attempt(calls, 'GetScopes', () => d.getScopes());
  await attempt(calls, 'GetNetworkInterfaces', () => d.getNetworkInterfaces());
  await attempt(calls, 'GetDNS', () => d.getDNS());
  await attempt(calls, 'GetNTP', () => d.getNTP());
  await attempt(calls, 'GetNetworkProtocols', () => d.getNetworkProtocols());
  await attempt(calls, 'GetNetworkDefaultGateway', () => d.getNetworkDefaultGateway());
  await attempt(calls, 'GetServices', () => d.getServices({ IncludeCapability: true }));
  await attempt(calls, 'GetServiceCapabilities', () => d.getServiceCapabilities());
  await attempt(calls, 'GetRelayOutputs', () => d.getRelayOutputs());
  await attempt(calls, 'GetVideoSources', () => m.getVideoSources());
  await attempt(calls, 'GetVideoSourceConfigurations', () => m.getVideoSourceConfigurations());
  await attempt(calls, 'GetVideoEncoderConfigurations', () => m.getVideoEncoderConfigurations());
  const first = device.getProfileList()[0];
  if (first)
    await attempt(calls, 'GetProfile', () => m.getProfile({ ProfileToken: first.token }));
  await attempt(calls, 'GetDynamicDNS', () => d.getDynamicDNS());
  // The head moves with the first profile, as an application's joystick
  // drives it: a continuous move, its status, then stop.
  const p = device.services.ptz;
  if (p && first) {
    await attempt(calls, 'ptzMove', () => device.ptzMove({ speed: { x: 0.5, y: 0, z: 0 }, timeout: 30 }));
    await attempt(calls, 'GetStatus', () => p.getStatus({ ProfileToken: first.token }));
    await attempt(calls, 'ptzStop', () => device.ptzStop());
  }
  return { info, profiles: device.getProfileList(), calls };
}

async function discover(wait) {
  const o = onvif;
  o._DISCOVERY_WAIT = wait;
  return { devices: await o.startProbe() };
}

async function main() {
  const [cmd, ...args] = process.argv.slice(2);
  let result;
  if (cmd === 'setup' && args.length === 3)
    result = await setup(...args);
  else if (cmd === 'discover' && args.length === 1)
    result = await discover(parseInt(args[0], 10));
  else
    throw new Error('usage: clients.js setup XADDR USER PASSWORD | discover WAIT_MS');
  process.stdout.write(JSON.stringify(result) + '\n');
}

// A client that never calls back is a failure, not a hang.
const watchdog = setTimeout(() => {
  process.stderr.write('node-onvif did not finish\n');
  process.exit(3);
}, 60000);
main().then(() => {
  clearTimeout(watchdog);
}, (e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
