import { createRoot } from 'react-dom/client';
import { NuboRoot } from './NuboRoot';
import { useTimerModel } from './timer/useTimerModel';

function NuboPage() {
  const timers = useTimerModel();
  return <NuboRoot timers={timers} />;
}

createRoot(document.getElementById('root')!).render(<NuboPage />);
