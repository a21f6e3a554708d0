SELECT 
  a.x
FROM 
  t1 a
  INNER JOIN t2 b ON a.k > b.k
  INNER JOIN t3 c ON a.j <= c.j
  INNER JOIN t4 d ON a.m <> d.m