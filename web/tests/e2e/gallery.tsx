// The real page with its timer held in a given state, for the views that only the timer
// brings up: ?timer=done shows the alarm card, ?timer=running the compact clock.
import { createRoot } from 'react-dom/client';
import { NuboRoot } from '../../src/nubo/NuboRoot';
import { createConversation } from '../../src/nubo/chat';
import { restingTimerModel, stillTimerStore } from '../../src/nubo/timer/useTimerModel';
import '../../src/nubo/nubo.css';

const now = Date.now();
const timers = restingTimerModel(now);
const wanted = new URLSearchParams(location.search).get('timer');
if (wanted === 'done') timers.timer = { ...timers.timer, durationMs: 5_400_000, status: 'done' };
if (wanted === 'running') timers.timer = { ...timers.timer, status: 'paused', leftMs: 272_000 };

createRoot(document.getElementById('root')!).render(<NuboRoot timers={stillTimerStore(timers)} chat={createConversation()} />);
