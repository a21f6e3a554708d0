SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON a.k = b.k
  LEFT OUTER JOIN t3 c ON a.m = c.m AND b.j = c.j AND c.n = b.n, 
  t4 d